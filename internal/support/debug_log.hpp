#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace support::debug_log {

struct Attr {
  std::string_view key;
  std::string_view value;
  bool bytes;  // a byte string is always quoted
};

inline Attr Text(std::string_view key, std::string_view value) {
  return {key, value, false};
}
inline Attr Bytes(std::string_view key, std::string_view value) {
  return {key, value, true};
}

// Debug entries are dropped until the level is switched on.
void Enable();
bool Enabled();

// "DEBUG <msg> key=value ..." without the time prefix and line feed.
std::string FormatEntry(std::string_view msg, std::initializer_list<Attr> attrs);

// One line on standard error, one write: "<time> DEBUG <msg> key=value ...".
void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {});

}  // namespace support::debug_log
