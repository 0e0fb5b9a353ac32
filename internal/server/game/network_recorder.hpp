#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/server/database/io_worker.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/store/history.hpp"
#include "internal/store/network_result.hpp"

namespace game_server {

// The network's form of a match this host ran: its players by network name (a local player
// "ann" as "ann@alpha", a relayed one as it came), rated as the host would rate it itself.
store::NetworkResult NetworkResultOf(const match::MatchResult& result,
                                     const std::array<server_link::Seat, 2>& seats,
                                     std::string_view host, std::string id);

// On a networked host a result is not written to the history at once: it waits in the
// database's outbox until it is published, and comes back through the stream, which every host
// applies in one order, so that every host computes the same ratings. The lobby is told once it
// has come back with its ratings, or after kReportWait without them, so that a host cut off from
// the network still ends its matches in the lobby.
class NetworkRecorder {
 public:
  static constexpr std::chrono::seconds kReportWait{3};

  using Report = std::function<void(match::MatchResult)>;

  // `published` tells the stream that the outbox has grown.
  NetworkRecorder(asio::io_context& io, server_database::IoWorker& database, std::string host,
                  std::function<void()> published, Report report);

  void Record(match::MatchResult result, const std::array<server_link::Seat, 2>& seats);
  // This host's own results as the stream applied them, in its order.
  void Applied(const std::vector<store::RecordedMatch>& matches);

 private:
  struct Pending {
    match::MatchResult result;
    std::unique_ptr<asio::steady_timer> timer;
  };

  void Tell(const std::string& game_id, const store::RecordedMatch* applied);

  asio::io_context& io_;
  server_database::IoWorker& database_;
  const std::string host_;
  std::function<void()> published_;
  Report report_;
  std::map<std::string, Pending> pending_;  // by game id, until told
};

}  // namespace game_server
