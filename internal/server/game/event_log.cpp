/*
 * Builds the event text in FormatEvent, to which LogEvent adds the time and a newline before
 * handing over the whole line at once.
 */
#include "internal/server/game/event_log.hpp"

#include <unistd.h>

#include "internal/support/io.hpp"
#include "internal/support/local_time.hpp"
#include "internal/support/quote.hpp"

namespace game_server {

std::string FormatEvent(std::string_view event, std::initializer_list<Attr> attrs) {
  std::string line(event);
  for (const Attr& attr : attrs) {
    line += ' ';
    line += attr.key;
    line += '=';
    // A value marked as bytes is quoted whatever it holds. The event and the keys go in unquoted,
    // so they must be the program's own words.
    if (attr.bytes || support::NeedsQuoting(attr.value)) {
      support::AppendQuoted(line, attr.value);
    } else {
      line += attr.value;
    }
  }
  return line;
}

void LogEvent(std::string_view event, std::initializer_list<Attr> attrs) {
  std::string line = support::LocalTimestamp();
  line += ' ';
  line += FormatEvent(event, attrs);
  line += '\n';
  support::WriteFd(STDERR_FILENO, line);  // a log line that cannot be written is lost
}

}  // namespace game_server
