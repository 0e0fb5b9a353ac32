#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/support/debug_log.hpp"

namespace game_server {

using support::debug_log::Attr;
using support::debug_log::Text;

// "event key=value ...": values that a peer chose are quoted when they hold white space,
// quotes or control bytes, so a log line can neither be forged nor steer a terminal.
std::string FormatEvent(std::string_view event, std::initializer_list<Attr> attrs);

// One line on standard error, "YYYY/MM/DD hh:mm:ss event key=value ...", with one write.
void LogEvent(std::string_view event, std::initializer_list<Attr> attrs = {});

}  // namespace game_server
