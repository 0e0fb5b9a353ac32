#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// An event to log, made by code that leaves the writing to its owner: a library below the
// programs (the store's database thread, say) hands entries to the log its program chose.

enum class LogLevel { kDebug, kInfo, kWarn, kError };

// One key=value. The value is copied, so a field may outlive what it was made from.
struct LogField {
  LogField(std::string_view key, std::string_view value) : key(key), value(value) {}
  LogField(std::string_view key, const char* value) : key(key), value(value) {}
  LogField(std::string_view key, std::integral auto number)
      : key(key), value(std::to_string(number)) {}

  std::string key;
  std::string value;

  friend bool operator==(const LogField&, const LogField&) = default;
};

struct LogEntry {
  LogLevel level = LogLevel::kInfo;
  std::string msg;
  std::vector<LogField> fields;
};

}  // namespace support
