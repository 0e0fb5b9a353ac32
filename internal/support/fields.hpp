#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

// True for the code points Unicode classes as white space.
bool IsUnicodeSpace(char32_t r);

// Splits `s` at runs of Unicode white space; never yields an empty field. Bytes that are not
// valid UTF-8 are no white space.
std::vector<std::string> Fields(std::string_view s);

}  // namespace support
