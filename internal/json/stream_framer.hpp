#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/json/scanner.hpp"

namespace json {

// Why a framer handed a chunk on.
enum class ChunkKind {
  kMessage,    // exactly one complete message
  kMalformed,  // the bytes could no longer be the start of one JSON value
  kOverLimit,  // the message grew past the framer's limit
};

// How the values of a stream are laid out.
enum class Layout {
  // A type byte, then the value (lobby messages). White space may stand between the type byte
  // and the value, and after the value; the type codes 9 and 10 are white space too.
  kTypeByteThenValue,
  // Values with white space between them (game records); the white space is in no chunk.
  kValues,
};

// Splits a byte stream into chunks of one message each, since a stream does not keep the
// sender's write boundaries. A message cut at the end of a read is kept and completed by the
// next reads, up to `limit` bytes; the buffer for it is allocated once.
//
// Where the stream is not well formed, the chunks are what a reader taking one read as one
// message would have had: a read that cannot be split goes on whole, and bytes kept from
// earlier reads that the next read cannot continue go on alone, before that read is framed
// from its first byte. So no well-formed message is lost behind a broken one.
//
// After a lobby message, white space that runs to the end of the read goes on with it. A tab
// or line feed (also the type codes of Connect and CurrentlyConnected) is the type byte of the
// next message only when a JSON value can begin after it (past any white space); of several,
// the last is the type byte. Until that is known, it is kept:
//   "\x01{...}\n\x01{...}"  ->  "\x01{...}\n", "\x01{...}"
//   "\x01{...}\n{...}"      ->  "\x01{...}", "\n{...}"
//   "\x01{...}\n", "{...}"  ->  "\x01{...}\n", "\n{...}"   (the line feed serves both)
class StreamFramer {
 public:
  static constexpr std::size_t kDefaultLimit = 64 * 1024;  // bytes of one message

  explicit StreamFramer(Layout layout, std::size_t limit = kDefaultLimit);

  // Calls on_chunk(std::string_view) or on_chunk(std::string_view, ChunkKind) once for each
  // chunk completed by `read`, in order. A chunk's bytes are valid during the call; a read
  // that is exactly one message is handed on without a copy.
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
  enum class Phase {
    kStart,       // the next byte starts a message (for values: past white space)
    kAfterValue,  // a lobby message has gone on; white space may still belong to it
    kUndecided,   // pending_ holds a tab or line feed after a lobby message, and white space
    kInMessage,   // pending_ holds the start of a message
  };

  // Takes bytes from the front of `read` until a chunk is ready; false when `read` is used up.
  bool Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind);
  // Scans the message at the front of `read` (after `prefix` bytes of it already taken), with
  // pending_ before it.
  bool Scan(std::string_view& read, std::size_t prefix, std::string_view& chunk, ChunkKind& kind);
  // Hands on pending_ plus the first `size` bytes of `read`, and takes them from it.
  std::string_view Gathered(std::string_view& read, std::size_t size);
  // Takes white space after a lobby message: a tab or line feed in it may yet be a type byte.
  void KeepUndecided(std::string_view space);

  const Layout layout_;
  const std::size_t limit_;
  Phase phase_ = Phase::kStart;
  std::string pending_;        // the unfinished message, gathered over earlier reads
  std::string undecided_;      // kUndecided: the tab or line feed, and white space after it
  bool drop_pending_ = false;  // pending_ was handed on and goes at the next call
  Scanner scanner_;
};

}  // namespace json
