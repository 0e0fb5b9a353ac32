#include "cmd/board/link.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "internal/support/io.hpp"

namespace board_main {

Link::Link(support::UniqueFd conn, json::StreamFramer framer, support::Doorbell& bell)
    : conn_(std::move(conn)),
      framer_(std::move(framer)),
      bell_(bell),
      reader_([this] { Read(); }) {}

void Link::Read() {
  std::vector<char> buffer(kReadBytes);
  for (;;) {
    const support::Result<std::size_t> got = support::ReadFd(conn_.get(), buffer);
    if (got.error) {
      chunks_.Send(Chunk{{}, true, got.error == support::EndOfInput() ? "" : got.error.Text()});
      bell_.Ring();
      return;
    }
    framer_.Push(std::string_view(buffer.data(), got.value), [&](std::string_view chunk) {
      chunks_.Send(Chunk{std::string(chunk), false, {}});
      bell_.Ring();
    });
  }
}

support::Error Link::Send(std::string_view bytes) {
  return support::SendAll(conn_.get(), bytes);
}

std::optional<Chunk> Link::TryTake() {
  if (ended_) return std::nullopt;
  std::optional<Chunk> chunk = chunks_.TryTake();
  if (chunk && chunk->end) ended_ = true;
  return chunk;
}

void Link::Close() {
  if (!reader_.joinable()) return;
  // The reader sees the end of the stream; what it still hands over is dropped.
  ::shutdown(conn_.get(), SHUT_RDWR);
  while (!ended_) {
    ended_ = chunks_.Take().end;
  }
  reader_.join();
  conn_.reset();
}

}  // namespace board_main
