/*
 * Turns the two house flags into the bot's name and a uid, or into an error that names the flag at
 * fault. The name is checked before the account, so the user database is asked only when the rest
 * is in order.
 */
#include "cmd/lobby/house.hpp"

#include <pwd.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "internal/program/number.hpp"
#include "internal/server/lobby/name_rules.hpp"

namespace lobby_main {
namespace {

// A whole number up to INT_MAX is taken as the uid itself, without a lookup: "1000" gives uid 1000
// whether or not an account has it. Other texts are looked up as user names.
support::Result<uid_t> AccountOf(const std::string& account) {
  if (const auto uid = program::ParseWholeNumber(account, 0, std::numeric_limits<int>::max())) {
    return {static_cast<uid_t>(*uid), {}};
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // getpwnam_r returns its error code instead of leaving it in errno; 0 with found still null
  // means that no such account exists.
  if (error != 0) return {0, support::Error::FromErrno(error)};
  if (!found) return {0, support::Error::New("no account named " + account)};
  return {found->pw_uid, {}};
}

}  // namespace

support::Result<std::optional<lobby_server::HouseBot>> HouseFrom(const std::string& name,
                                                                 const std::string& account) {
  if (name.empty() && account.empty()) return {std::nullopt, {}};
  if (name.empty() || account.empty()) {
    return {std::nullopt, support::Error::New("--house-name and --house-account go together")};
  }
  if (const std::string_view problem = lobby_server::NameProblem(name); !problem.empty()) {
    return {std::nullopt, support::Error::New("--house-name: " + std::string(problem))};
  }
  support::Result<uid_t> uid = AccountOf(account);
  if (uid.error) return {std::nullopt, support::Error::New("--house-account: " + uid.error.Text())};
  return {lobby_server::HouseBot{name, uid.value}, {}};
}

}  // namespace lobby_main
