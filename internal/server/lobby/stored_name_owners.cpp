#include "internal/server/lobby/stored_name_owners.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "internal/program/log.hpp"
#include "internal/store/names.hpp"

namespace lobby_server {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What the database says of a claim, on the database's thread: the owner after it, and why
// the name was not made the claimant's when the disk would not take it.
struct Settled {
  std::optional<uid_t> owner;
  std::string unstored;
};

// An error only when who owns the name cannot be read.
support::Result<Settled> OwnerAfterClaim(store::Database& db, const NameClaim& claim,
                                         std::size_t names_per_account) {
  // Both forms of the name's key, as OwnedNameKeys gives them to --release-name.
  const std::array<std::string, 2> keys = {claim.key.skeleton, claim.key.folded_skeleton};
  const support::Result<std::optional<std::uint32_t>> owner = store::OwnerOf(db, keys);
  if (owner.error) return {{}, owner.error};
  if (owner.value || !claim.claimant) return {{owner.value, {}}, {}};
  const support::Result<std::size_t> owned = store::NamesOf(db, *claim.claimant);
  if (owned.error) return {{std::nullopt, owned.error.Text()}, {}};
  if (owned.value >= names_per_account) return {{std::nullopt, {}}, {}};
  const support::Result<std::uint32_t> claimed =
      store::Claim(db, keys, claim.name, *claim.claimant, NowMs());
  if (claimed.error) return {{std::nullopt, claimed.error.Text()}, {}};
  return {{claimed.value, {}}, {}};
}

}  // namespace

void StoredNameOwners::Claim(const NameClaim& claim, Answer answer) {
  store::Job job;
  job.run = [this, claim, answer](store::Database& db) -> support::Result<store::Reply> {
    support::Result<Settled> settled = OwnerAfterClaim(db, claim, names_per_account_);
    if (settled.error) return {{}, settled.error};
    return {
        [this, claim, answer, settled = std::move(settled.value)] {
          if (!settled.unstored.empty()) {
            program::LogWarn("name not owned", {{"name", claim.name}, {"error", settled.unstored}});
          }
          if (settled.owner)
            seen_.Claim({claim.id, claim.name, claim.key, settled.owner}, [](auto) {});
          answer({settled.owner, {}});
        },
        {}};
  };
  // Unread, a name is settled only by what the database said of it earlier.
  const auto unread = [this, claim, answer] {
    if (const std::optional<uid_t> owner = seen_.OwnerOf(claim.key)) return answer({owner, {}});
    answer({std::nullopt, support::Error::New("the database cannot be read")});
  };
  job.on_failure = unread;
  if (!database_.Submit(std::move(job))) unread();
}

}  // namespace lobby_server
