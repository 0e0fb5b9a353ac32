#include "internal/lobby/lobby_framer.hpp"

namespace lobby {

Framer::Framer(std::size_t limit) : limit_(limit) {
  pending_.reserve(limit);
}

bool Framer::Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind) {
  if (read.empty()) return false;
  chunk = read;
  kind = ChunkKind::kMessage;
  read = {};
  return true;
}

}  // namespace lobby
