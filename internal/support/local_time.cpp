/*
 * Formats the current second in the process's time zone.
 */
#include "internal/support/local_time.hpp"

#include <ctime>

namespace support {

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  // A four-digit year fills 19 of the 32 bytes.
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(buf, n);
}

}  // namespace support
