#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/server/lobby/name_key.hpp"

namespace lobby_server {

// Which local account each name belongs to. A name belongs to the first account that joins
// with it, and so do its look-alikes: a name is owned when either form of its key is the form
// of an owned name's key.
class NameOwners {
 public:
  virtual ~NameOwners() = default;

  // The account that owns the name of `key`, or a look-alike of it.
  virtual std::optional<uid_t> OwnerOf(const NameKey& key) const = 0;
  // Gives `name` (of `key`) to `owner`, unless it or a look-alike is another account's; false
  // when it could not be recorded.
  virtual bool Claim(std::string_view name, const NameKey& key, uid_t owner) = 0;
};

// Names owned for as long as the lobby runs.
class MemoryNameOwners final : public NameOwners {
 public:
  // The most names kept; an account's name past them is used as a guest's would be.
  static constexpr std::size_t kMaxNames = 65536;

  std::optional<uid_t> OwnerOf(const NameKey& key) const override;
  bool Claim(std::string_view name, const NameKey& key, uid_t owner) override;

 private:
  std::unordered_map<std::string, uid_t> by_form_;  // both forms of each owned name's key
  std::size_t names_ = 0;
};

}  // namespace lobby_server
