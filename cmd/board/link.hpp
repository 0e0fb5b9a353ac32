#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/stream_framer.hpp"
#include "internal/support/error.hpp"
#include "internal/support/unique_fd.hpp"

namespace board_main {

// One piece of a connection: a whole message or record, or the end of the connection (with
// why, empty for an orderly close).
struct Chunk {
  std::string bytes;
  bool end = false;
  std::string why;
};

// A connection to a server, read and written by the UI thread alone: it waits for the
// connection in the same poll(2) as for keys, so that a record wakes one thread, not a reader
// that wakes another.
class Link {
 public:
  Link(support::UniqueFd conn, json::StreamFramer framer);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  // The peer sees the end of the stream first, before the descriptor is closed.
  ~Link();

  support::Error Send(std::string_view bytes);
  // The descriptor to wait on while Wanted(): until the end has been read.
  int fd() const { return conn_.get(); }
  bool Wanted() const { return !end_read_; }
  // Called when poll(2) says the connection has something.
  void MarkReadable() { readable_ = true; }
  // The next chunk: framed from what was read already, else from one read without waiting
  // when the connection has something.
  std::optional<Chunk> TryTake();

 private:
  static constexpr std::size_t kReadBytes = 4096;

  void ReadOnce();

  support::UniqueFd conn_;
  json::StreamFramer framer_;
  std::vector<char> buffer_ = std::vector<char>(kReadBytes);
  std::deque<Chunk> framed_;
  bool readable_ = false;  // poll(2) said so, or the last read filled the buffer
  bool end_read_ = false;  // the end is among the framed chunks
  bool ended_ = false;     // the end has been taken
};

}  // namespace board_main
