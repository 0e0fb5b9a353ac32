#pragma once

#include <cstddef>

#include "internal/json/stream_framer.hpp"

namespace lobby {

using json::ChunkKind;

// Splits what is read from a lobby connection into messages: a type byte, then exactly one
// JSON value.
class Framer : public json::StreamFramer {
 public:
  static constexpr std::size_t kDefaultLimit = 64 * 1024;  // bytes of one message

  explicit Framer(std::size_t limit = kDefaultLimit)
      : StreamFramer(limit, Layout::kTypeByteThenValue) {}
};

}  // namespace lobby
