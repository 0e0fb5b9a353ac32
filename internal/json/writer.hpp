#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// Appends `text` as a JSON string. Besides the quote, the backslash and control bytes,
// "<", ">", "&", U+2028 and U+2029 are escaped so the output is safe inside HTML and
// JavaScript; each byte that is not part of valid UTF-8 becomes \ufffd.
void AppendString(std::string& out, std::string_view text);

// Appends `bytes` as a JSON string holding their padded standard base64.
void AppendBytes(std::string& out, std::string_view bytes);

void AppendInt(std::string& out, std::int64_t v);

// Appends the shortest form that reads back as the same float. False, appending nothing, for
// NaN and the infinities.
bool AppendFloat32(std::string& out, float v);

}  // namespace json
