#pragma once

#include <cstddef>

#include "internal/json/stream_framer.hpp"

namespace pong {

using json::ChunkKind;

// Splits what is read from the game connection into records, one JSON value each; white space
// between records is skipped.
class RecordFramer : public json::StreamFramer {
 public:
  static constexpr std::size_t kDefaultLimit = 64 * 1024;  // bytes of one record

  explicit RecordFramer(std::size_t limit = kDefaultLimit)
      : StreamFramer(limit, Layout::kValuesBetweenSpaces) {}
};

}  // namespace pong
