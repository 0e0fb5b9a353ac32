#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "internal/json/stream_framer.hpp"
#include "internal/support/channel.hpp"
#include "internal/support/doorbell.hpp"
#include "internal/support/error.hpp"
#include "internal/support/unique_fd.hpp"

namespace board_main {

// One piece handed over by a connection's reading thread: a whole message or record, or the
// end of the connection (with why, empty for an orderly close).
struct Chunk {
  std::string bytes;
  bool end = false;
  std::string why;
};

// A connection to a server: a reading thread frames what arrives and hands each chunk over
// through a channel, which the UI thread drains; the UI thread writes.
class Link {
 public:
  Link(support::UniqueFd conn, json::StreamFramer framer, support::Doorbell& bell);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() { Close(); }

  support::Error Send(std::string_view bytes);
  // The next chunk, if one is waiting.
  std::optional<Chunk> TryTake();
  bool ended() const { return ended_; }
  // Ends the connection and its reading thread.
  void Close();

 private:
  static constexpr std::size_t kBacklog = 256;  // chunks; a full channel stops the reader
  static constexpr std::size_t kReadBytes = 4096;

  void Read();

  support::UniqueFd conn_;
  json::StreamFramer framer_;
  support::Doorbell& bell_;
  support::Channel<Chunk> chunks_{kBacklog};
  bool ended_ = false;  // the end has been taken
  std::thread reader_;
};

}  // namespace board_main
