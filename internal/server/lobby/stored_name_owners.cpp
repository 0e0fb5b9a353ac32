/*
 * Settles who owns a name by asking the database, with an in-memory record as the fallback. Claim
 * submits a job; its reply notes the owner in seen_ and then passes it on. If the job fails or is
 * not accepted, seen_ decides the claim instead.
 */
#include "internal/server/lobby/stored_name_owners.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "internal/store/names.hpp"

namespace lobby_server {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The owner after the claim, as the database has it; on the database's thread.
support::Result<std::optional<uid_t>> OwnerAfterClaim(store::Database& db, const NameClaim& claim) {
  // Both forms of the name's key, as OwnedNameKeys gives them to --release-name.
  const std::array<std::string, 2> keys = {claim.key.skeleton, claim.key.folded_skeleton};
  // Without a claimant this is just a lookup: nothing is written, and the owner may be empty.
  if (!claim.claimant) {
    const support::Result<std::optional<std::uint32_t>> owner = store::OwnerOf(db, keys);
    return {owner.value, owner.error};
  }
  const support::Result<std::uint32_t> owner =
      store::Claim(db, keys, claim.name, *claim.claimant, NowMs());
  if (owner.error) return {std::nullopt, owner.error};
  return {owner.value, {}};
}

}  // namespace

void StoredNameOwners::Claim(const NameClaim& claim, Answer answer) {
  store::Job job;
  job.run = [this, claim, answer](store::Database& db) -> support::Result<store::Reply> {
    const support::Result<std::optional<uid_t>> owner = OwnerAfterClaim(db, claim);
    if (owner.error) return {{}, owner.error};
    return {[this, claim, answer, owner = owner.value] {
              // The owner is recorded in place of the claimant, so that the fallback knows who
              // really holds the name. The empty callback drops seen_'s own answer, as the
              // database's is the one passed on.
              if (owner) seen_.Claim({claim.id, claim.name, claim.key, owner}, [](auto) {});
              answer(owner);
            },
            {}};
  };
  job.on_failure = [this, claim, answer] { seen_.Claim(claim, answer); };
  // The claim and answer were copied into the job, so both are still usable here after the move.
  if (!database_.Submit(std::move(job))) seen_.Claim(claim, answer);
}

}  // namespace lobby_server
