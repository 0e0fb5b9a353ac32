#include "cmd/lobby/records.hpp"

#include <unistd.h>

#include <memory>
#include <string_view>
#include <vector>

#include "internal/server/lobby/name_rules.hpp"
#include "internal/server/lobby/owned_names.hpp"
#include "internal/server/lobby/standing_text.hpp"
#include "internal/store/database.hpp"
#include "internal/store/history.hpp"
#include "internal/support/io.hpp"

namespace {

int Refuse(std::string_view why) {
  // The exit status tells what the text could not.
  support::BestEffort(support::WriteFd(STDERR_FILENO, "quarbel-lobby: " + std::string(why) + "\n"));
  return 1;
}

}  // namespace

int PrintTop(const std::string& database, int count, const std::string& host) {
  // Which records these are: the default ones may not be those the running servers keep.
  support::BestEffort(
      support::WriteFd(STDERR_FILENO, "quarbel-lobby: the records in " + database + "\n"));
  // WAL lets this read while the servers write; the busy timeout covers a migration's lock.
  support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(database);
  if (db.error) return Refuse(db.error.Text());
  const support::Result<std::vector<store::Standing>> top = store::Top(*db.value, count);
  if (top.error) return Refuse(top.error.Text());
  std::string text;
  for (const std::string& line : lobby_server::TopLines(top.value, host)) text += line + "\n";
  // A list that does not reach its reader is a failure, not a success.
  if (const support::Error written = support::WriteFd(STDOUT_FILENO, text)) {
    return Refuse(written.Text());
  }
  return 0;
}

int ReleaseName(const std::string& database, const std::string& name) {
  if (const std::string_view problem = lobby_server::NameProblem(name); !problem.empty()) {
    return Refuse(problem);
  }
  support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(database);
  if (db.error) return Refuse(db.error.Text());
  const support::Result<bool> released = lobby_server::ReleaseName(*db.value, name);
  if (released.error) return Refuse(released.error.Text());
  // The name is released either way; the status says whether the answer reached its reader.
  if (const support::Error written =
          support::WriteFd(STDOUT_FILENO, released.value ? "released " + name + "\n"
                                                         : name + " was owned by nobody\n")) {
    return Refuse(written.Text());
  }
  return 0;
}
