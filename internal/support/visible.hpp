#pragma once

#include <string>
#include <string_view>

namespace support {

// Text from a peer, made safe to print on a terminal: each C0 control byte and DEL as \xHH,
// each C1 control character as \u00HH, each bidirectional control (U+202A to U+202E, U+2066
// to U+2069) and the line and paragraph separators (U+2028, U+2029) as \uHHHH (lower-case
// hex). Everything else is unchanged, so no peer can move the cursor, retitle or reprogram the
// terminal, forge lines, or reorder what others read.
std::string Visible(std::string_view text);

}  // namespace support
