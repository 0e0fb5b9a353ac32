#pragma once

#include "internal/server/database/io_worker.hpp"
#include "internal/server/lobby/name_owners.hpp"

namespace lobby_server {

// Names owned in the database, kept across runs and shared with the game server and
// `--release-name`. Each claim is one job on the database's thread, so a slow disk never
// holds up the lobby. While the database cannot answer, a claim is settled from the owners it
// has answered with since the lobby started: a failing disk neither turns newcomers away nor
// hands a name it has seen owned to another account.
class StoredNameOwners final : public NameOwners {
 public:
  explicit StoredNameOwners(server_database::IoWorker& database) : database_(database) {}

  void Claim(const NameClaim& claim, Answer answer) override;

 private:
  server_database::IoWorker& database_;
  MemoryNameOwners seen_;  // on the lobby's thread only
};

}  // namespace lobby_server
