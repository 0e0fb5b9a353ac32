/*
 * Turns a socket into a queue of framed chunks: TryTake hands out what is queued and reads without
 * blocking only when the queue is empty and the socket was marked readable. The end of the
 * connection is a last chunk.
 */
#include "cmd/board/link.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "internal/support/io.hpp"

namespace board_main {

Link::Link(support::UniqueFd conn, json::StreamFramer framer)
    : conn_(std::move(conn)), framer_(std::move(framer)) {}

// Runs before conn_ is destroyed, so the descriptor is still valid.
Link::~Link() {
  ::shutdown(conn_.get(), SHUT_RDWR);
}

void Link::ReadOnce() {
  readable_ = false;
  ssize_t n;
  do {
    n = ::recv(conn_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // Queued behind the chunks already framed, so they are delivered before the end; an empty text
    // means an orderly close.
    framed_.push_back(Chunk{{}, true, n == 0 ? "" : support::Error::FromErrno(errno).Text()});
    end_read_ = true;
    return;
  }
  // A full buffer may have left more behind.
  readable_ = static_cast<std::size_t>(n) == buffer_.size();
  framer_.Push(std::string_view(buffer_.data(), static_cast<std::size_t>(n)),
               [&](std::string_view chunk) {
                 framed_.push_back(Chunk{std::string(chunk), false, {}});
               });
}

support::Error Link::Send(std::string_view bytes) {
  return support::SendAll(conn_.get(), bytes);
}

std::optional<Chunk> Link::TryTake() {
  if (ended_) return std::nullopt;
  if (framed_.empty() && readable_ && !end_read_) ReadOnce();
  if (framed_.empty()) return std::nullopt;
  Chunk chunk = std::move(framed_.front());
  framed_.pop_front();
  if (chunk.end) ended_ = true;
  return chunk;
}

}  // namespace board_main
