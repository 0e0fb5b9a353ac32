/*
 * Settles claims from maps in memory and answers before Claim returns.
 */
#include "internal/server/lobby/name_owners.hpp"

namespace lobby_server {

void MemoryNameOwners::Claim(const NameClaim& claim, Answer answer) {
  std::optional<uid_t> owner = OwnerOf(claim.key);
  if (!owner && claim.claimant && names_ < kMaxNames &&
      names_of_[*claim.claimant] < names_per_account_) {
    ++names_;
    ++names_of_[*claim.claimant];
    // Neither form has an owner here, so no entry is overwritten; when both forms are equal, the
    // second emplace does nothing.
    by_form_.emplace(claim.key.skeleton, *claim.claimant);
    by_form_.emplace(claim.key.folded_skeleton, *claim.claimant);
    owner = claim.claimant;
  }
  answer({owner, {}});
}

std::optional<uid_t> MemoryNameOwners::OwnerOf(const NameKey& key) const {
  // The skeleton's owner wins if the two forms belong to different accounts.
  for (const std::string* form : {&key.skeleton, &key.folded_skeleton}) {
    if (const auto it = by_form_.find(*form); it != by_form_.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace lobby_server
