#pragma once

#include <string>
#include <string_view>

namespace json {

// Standard base64 (RFC 4648 alphabet with "+" and "/"), padded with "=".
void AppendBase64(std::string& out, std::string_view bytes);

// Decodes padded standard base64 into `out`, skipping CR and LF wherever they stand. Returns
// false for anything else that is not base64; `out` then holds no meaningful bytes.
bool DecodeBase64(std::string_view text, std::string& out);

}  // namespace json
