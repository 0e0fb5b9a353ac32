#pragma once

#include <string>

namespace support {

// The local date and time as "YYYY/MM/DD hh:mm:ss", the prefix of every log line.
std::string LocalTimestamp();

}  // namespace support
