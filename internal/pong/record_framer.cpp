#include "internal/pong/record_framer.hpp"

namespace pong {

RecordFramer::RecordFramer(std::size_t limit) : limit_(limit) {
  pending_.reserve(limit);
}

bool RecordFramer::Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind) {
  if (read.empty()) return false;
  chunk = read;
  kind = ChunkKind::kMessage;
  read = {};
  return true;
}

}  // namespace pong
