#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/json/scanner.hpp"

namespace json {

// Splits a byte stream into chunks of one JSON value each, optionally led by a type byte, since
// a stream does not keep the sender's write boundaries. A value cut at the end of a read is
// kept and completed by the next reads, up to `limit` bytes; the buffer for it is allocated
// once.
class StreamFramer {
 public:
  enum class Layout {
    kTypeByteThenValue,    // a type byte, then the value; the next byte after it is a type byte
    kValuesBetweenSpaces,  // values with JSON white space between them
  };

  StreamFramer(std::size_t limit, Layout layout);

  // Calls on_chunk(std::string_view) or on_chunk(std::string_view, ChunkKind) once for each
  // chunk completed by `read`, in order. When the bytes can no longer be one JSON value, or
  // the limit is passed, everything gathered plus the rest of `read` goes on as one chunk and
  // the framer starts afresh with the next read. A chunk's bytes are valid during the call.
  template <class F>
  void Push(std::string_view read, F&& on_chunk) {
    std::string_view chunk;
    ChunkKind kind;
    while (Next(read, chunk, kind)) {
      if constexpr (std::is_invocable_v<F&, std::string_view, ChunkKind>) {
        on_chunk(chunk, kind);
      } else {
        on_chunk(chunk);
      }
    }
  }

 private:
  // Takes bytes from the front of `read` until a chunk is ready; false when `read` is used up.
  bool Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind);
  // Hands on what is gathered plus the first `size` bytes of `read`, and takes them from it.
  std::string_view Gathered(std::string_view& read, std::size_t size);

  const std::size_t limit_;
  const Layout layout_;
  std::string pending_;        // the unfinished chunk, gathered over earlier reads
  bool drop_pending_ = false;  // pending_ was handed on and goes at the next call
  bool in_chunk_ = false;      // the type byte, if any, has been taken
  Scanner scanner_;
};

}  // namespace json
