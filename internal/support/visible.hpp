#pragma once

#include <string>
#include <string_view>

namespace support {

// Text from a peer, made safe to print on a terminal: each C0 control byte and DEL as \xHH,
// each C1 control character as \u00HH (lower-case hex). Everything else is unchanged, so no peer
// can move the cursor, retitle or reprogram the terminal, or forge lines.
std::string Visible(std::string_view text);

}  // namespace support
