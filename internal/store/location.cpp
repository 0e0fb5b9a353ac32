/*
 * Settles where the database lives, from the flag or else the environment, and makes the folders
 * for a default path before returning it.
 */
#include "internal/store/location.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace store {

support::Result<std::string> DefaultPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return {std::string(state) + "/quarbel/quarbel.db", {}};
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return {std::string(home) + "/.local/state/quarbel/quarbel.db", {}};
  return {{}, support::Error::New("no database path: set --db, XDG_STATE_HOME or HOME")};
}

support::Result<std::optional<std::string>> ChoosePath(const std::string& flag) {
  if (flag == kNoDatabase) return {std::nullopt, {}};
  // A path given by hand is returned before any folder is made.
  if (!flag.empty()) return {flag, {}};
  support::Result<std::string> path = DefaultPath();
  if (path.error) return {std::nullopt, path.error};
  if (support::Error error = MakeParentFolders(path.value)) return {std::nullopt, error};
  return {std::move(path.value), {}};
}

support::Error MakeParentFolders(const std::string& path) {
  std::filesystem::path made;
  // mkdir makes one level at a time, so the walk goes from the root down: for /a/b/q.db it tries
  // /, /a and /a/b.
  for (const std::filesystem::path& part : std::filesystem::path(path).parent_path()) {
    made /= part;
    // EEXIST counts as done, so a folder already there keeps its mode.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return support::Error::New("cannot make " + made.string() + ": " + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace store
