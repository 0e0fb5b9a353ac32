#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/server/database/io_worker.hpp"
#include "internal/server/lobby/room.hpp"

namespace lobby_server {

// The lobby's questions about records (a welcome, "!me", "!top"), put to the database on its
// own thread; each answer comes back on the lobby's thread as chat messages from the lobby,
// for the one who asked.
class Standings {
 public:
  using Messages = std::vector<std::shared_ptr<const std::string>>;
  using Answer = std::function<void(ConnId to, Messages messages)>;

  static constexpr int kTopCount = 10;  // names that "!top" shows

  Standings(server_database::IoWorker& database, Answer answer);

  void Ask(const RecordQuery& query);
  // On a network: records are told with every name in the network's form (RecordText).
  void UseNetworkNames(std::string host) { host_ = std::move(host); }

 private:
  server_database::IoWorker& database_;
  Answer answer_;
  std::string host_;
};

// One chat message from the lobby for each line.
Standings::Messages LobbyLines(const std::vector<std::string>& lines);

}  // namespace lobby_server
