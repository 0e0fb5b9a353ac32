#pragma once

#include <string>
#include <string_view>

namespace support {

// A double-quoted text with backslash escapes: \" \\ \a \b \f \n \r \t \v, other control bytes
// and bytes that are not valid UTF-8 as \xHH, other unprintable characters as \uHHHH.
void AppendQuoted(std::string& out, std::string_view s);

// Whether a log key or value has to be quoted to be read back unambiguously.
bool NeedsQuoting(std::string_view s);

}  // namespace support
