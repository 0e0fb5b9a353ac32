#pragma once

#include <string_view>

namespace lobby_server {

// One line on standard error, "YYYY/MM/DD hh:mm:ss text\n" in local time, with one write so
// lines never mix.
void LogEvent(std::string_view text);

}  // namespace lobby_server
