#pragma once

#include <array>
#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/server/game/records.hpp"
#include "internal/support/unique_fd.hpp"

namespace game_server {

// One socket of a relay on the main thread: what is read is handed on as it comes, records
// leave in order with one write in flight, and a peer that lets more than kMaxQueued records
// pile up is cut off, as a session drops a player who does not read. Ends once, telling why.
class RelayPipe final : public std::enable_shared_from_this<RelayPipe> {
 public:
  static constexpr std::size_t kMaxQueued = 64;            // records, as a session holds
  static constexpr std::chrono::seconds kFlushTimeout{5};  // for the last records and the close

  struct Events {
    std::function<void(std::string_view read)> read;
    std::function<void(std::string_view why)> ended;  // the peer went, or was cut off
  };

  // `fd` is a connected stream socket of `family` (AF_INET, AF_INET6 or AF_UNIX).
  RelayPipe(asio::io_context& io, support::UniqueFd fd, int family, Events events);

  void Start();
  void Send(const Record& record);
  // Sends what is queued, then ends the connection; nothing more is read or told.
  void CloseAfterFlush();
  void Close();

 private:
  void Read();
  void Write();
  void End(std::string_view why);
  void FinishFlush();

  asio::generic::stream_protocol::socket socket_;
  asio::steady_timer deadline_;
  Events events_;
  std::array<char, 512> buffer_;
  std::deque<Record> queue_;
  bool writing_ = false;
  bool flushing_ = false;
  bool closed_ = false;
};

}  // namespace game_server
