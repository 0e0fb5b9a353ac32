#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "internal/server/lobby/conn_id.hpp"
#include "internal/server/lobby/name_key.hpp"
#include "internal/support/error.hpp"
#include "internal/support/socket_owners.hpp"

namespace lobby_server {

// A newcomer's name, waiting to be checked against the names that belong to local accounts.
struct NameClaim {
  ConnId id;
  std::string name;
  NameKey key;
  support::Owner claimant;  // the newcomer's account; a guest's claim takes nothing
};

// Which local account each name belongs to. A name belongs to the first account that joins
// with it, and so do its look-alikes: a name is owned when either form of its key is a form
// of an owned name's key. An account owns a few names at most; its names past them are
// nobody's, as a guest's are.
class NameOwners {
 public:
  // The owner of the claimed name once the claim is settled, nullopt for nobody's; an error
  // when who owns it cannot be told, so that an owned name is never given away.
  using Answer = std::function<void(support::Result<std::optional<uid_t>> owner)>;

  virtual ~NameOwners() = default;

  // Gives the name to the claimant when it is an account and the name is nobody's, and
  // answers with the owner after that; on this thread, now or later.
  virtual void Claim(const NameClaim& claim, Answer answer) = 0;
};

// Names an account owns by default, at most: a person's few, so that one account cannot
// take a table of names for good.
inline constexpr int kDefaultNamesPerAccount = 5;
inline constexpr int kMaxNamesPerAccount = 1000;

// Names owned for as long as the lobby runs; answers at once.
class MemoryNameOwners final : public NameOwners {
 public:
  // The most names kept; an account's name past them is used as a guest's would be.
  static constexpr std::size_t kMaxNames = 65536;

  explicit MemoryNameOwners(int names_per_account = kDefaultNamesPerAccount)
      : names_per_account_(static_cast<std::size_t>(names_per_account)) {}

  void Claim(const NameClaim& claim, Answer answer) override;
  // The owner of a name with `key` among those kept, without claiming it.
  std::optional<uid_t> OwnerOf(const NameKey& key) const;

 private:
  std::size_t names_per_account_;
  std::unordered_map<std::string, uid_t> by_form_;   // both forms of each owned name's key
  std::unordered_map<uid_t, std::size_t> names_of_;  // per account
  std::size_t names_ = 0;
};

}  // namespace lobby_server
