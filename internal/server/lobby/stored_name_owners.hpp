#pragma once

#include "internal/server/database/io_worker.hpp"
#include "internal/server/lobby/name_owners.hpp"

namespace lobby_server {

// Names owned in the database, kept across runs and shared with the game server and
// `--release-name`. Each claim is one job on the database's thread, so a slow disk never
// holds up the lobby. While the database cannot be read, a name is settled only from the
// owners the database has answered with since the lobby started; any other name cannot be
// told apart from an owned one, and is refused, never given away. A name that is nobody's,
// and that the database cannot take as the claimant's (a full disk), stays nobody's.
class StoredNameOwners final : public NameOwners {
 public:
  StoredNameOwners(server_database::IoWorker& database, int names_per_account)
      : database_(database),
        names_per_account_(static_cast<std::size_t>(names_per_account)),
        seen_(kMaxNamesPerAccount) {}

  void Claim(const NameClaim& claim, Answer answer) override;

 private:
  server_database::IoWorker& database_;
  std::size_t names_per_account_;
  MemoryNameOwners seen_;  // on the lobby's thread only
};

}  // namespace lobby_server
