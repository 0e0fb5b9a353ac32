#include "internal/server/lobby/name_owners.hpp"

namespace lobby_server {

std::optional<uid_t> MemoryNameOwners::OwnerOf(const NameKey& key) const {
  for (const std::string* form : {&key.skeleton, &key.folded_skeleton}) {
    if (const auto it = by_form_.find(*form); it != by_form_.end()) return it->second;
  }
  return std::nullopt;
}

bool MemoryNameOwners::Claim(std::string_view, const NameKey& key, uid_t owner) {
  if (const std::optional<uid_t> holder = OwnerOf(key)) return *holder == owner;
  if (names_ >= kMaxNames) return false;
  ++names_;
  by_form_.emplace(key.skeleton, owner);
  by_form_.emplace(key.folded_skeleton, owner);
  return true;
}

}  // namespace lobby_server
