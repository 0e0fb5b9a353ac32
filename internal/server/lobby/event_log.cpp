#include "internal/server/lobby/event_log.hpp"

#include <unistd.h>

#include <string>

#include "internal/support/io.hpp"
#include "internal/support/local_time.hpp"

namespace lobby_server {

void LogEvent(std::string_view text) {
  std::string line = support::LocalTimestamp();
  line += ' ';
  line += text;
  line += '\n';
  support::WriteFd(STDERR_FILENO, line);  // a log line that cannot be written is lost
}

}  // namespace lobby_server
