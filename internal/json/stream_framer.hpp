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
// next reads, up to `limit` bytes; memory for it is taken only once a message is cut, so a
// framer that waits costs next to nothing.
//
// Within a read, a value ends a message; after a lobby message, white space goes on with it,
// except that a tab or line feed (also the type codes of Connect and CurrentlyConnected) is the
// type byte of the next message when a value begins after it (past any white space); of
// several, the last is the type byte:
//   "\x01{...}\n\x01{...}"  ->  "\x01{...}\n", "\x01{...}"
//   "\x01{...}\n{...}"      ->  "\x01{...}", "\n{...}"
//
// Across reads, `decodes` decides (lobby: a type code that has a record, 0 to 11 or the match
// news, and a value that decodes as that record; game: a value that decodes as a record). When an
// earlier read left something kept, an unfinished message or white space after a whole one, the
// next read is
// - a message of its own when it decodes on its own: whole messages that each decode, perhaps
//   with the start of one more at its end. What was kept goes on alone first, as a malformed
//   chunk, as a reader taking each read as one message would have had it; kept white space
//   belongs to the message before it and goes nowhere;
// - else joined to what was kept, when the joined bytes complete a message that decodes, or do
//   not complete one yet (they are kept, joined);
// - else a message of its own all the same: the joined reading neither decodes nor can.
// Kept white space is joined only from its last tab or line feed, the type byte it would be,
// and only to a value; otherwise it belongs to the message before it:
//   "\x0c", "\x09{\"from\":\"bob\"}"   ->  "\x0c" (malformed), "\x09{\"from\":\"bob\"}"
//   "\x01{...}\n", "\"x\""            ->  "\x01{...}\n", "\"x\""
//   "\x01{...}\n", "{\"players\":[]}" ->  "\x01{...}\n", "\n{\"players\":[]}"
// In the last example both readings decode (the second read alone is a message of type 123,
// which no one sends); the line feed serves both, as the player list's type byte.
class StreamFramer {
 public:
  static constexpr std::size_t kDefaultLimit = 64 * 1024;  // bytes of one message

  // Whether one complete message, as the framer cut it, decodes as what the stream carries.
  using Decodes = bool (*)(std::string_view message);

  StreamFramer(Layout layout, Decodes decodes, std::size_t limit = kDefaultLimit);

  // Calls on_chunk(std::string_view) or on_chunk(std::string_view, ChunkKind) once for each
  // chunk completed by `read`, in order. A chunk's bytes are valid during the call; a read
  // that is exactly one message is handed on without a copy.
  template <class F>
  void Push(std::string_view read, F&& on_chunk) {
    using Fn = std::remove_reference_t<F>;
    const Sink sink{&on_chunk, [](void* fn, std::string_view chunk, ChunkKind kind) {
                      if constexpr (std::is_invocable_v<Fn&, std::string_view, ChunkKind>) {
                        (*static_cast<Fn*>(fn))(chunk, kind);
                      } else {
                        (*static_cast<Fn*>(fn))(chunk);
                      }
                    }};
    Frame(read, sink);
  }

 private:
  struct Sink {
    void* fn;
    void (*call)(void* fn, std::string_view chunk, ChunkKind kind);
    void operator()(std::string_view chunk, ChunkKind kind) const { call(fn, chunk, kind); }
  };

  enum class Phase {
    kStart,       // the next byte starts a message (for values: past white space)
    kAfterValue,  // a lobby message ended the last read; undecided_ holds white space after it
                  // from its last tab or line feed, if any
    kInMessage,   // pending_ holds the start of a message
  };

  // How a read framed from a message boundary ends.
  enum class End {
    kDone,        // nothing is left
    kAfterValue,  // a lobby message, then white space (perhaps none) to the end: at `rest`
    kUnfinished,  // a message begins at `rest` and goes on past the read
  };
  struct Framed {
    End end;
    std::size_t rest;
  };

  void Frame(std::string_view read, const Sink& sink);
  // Frames `read` from a message boundary, with `scanner` for the value in progress.
  Framed FrameFrom(std::string_view read, Scanner& scanner, const Sink& sink) const;
  // Frames `read` from a message boundary and keeps what it leaves.
  void FrameAndKeep(std::string_view read, const Sink& sink);
  // Whether `read`, framed from a message boundary, holds whole messages that each decode,
  // perhaps with the start of one more.
  bool DecodesOnItsOwn(std::string_view read) const;
  // Goes on with the message in pending_; false, with nothing taken from `read`, when the
  // joined reading does not decode.
  bool Join(std::string_view read, const Sink& sink);
  // Hands on what is kept, less white space that belongs to the message before it.
  void HandOnAlone(const Sink& sink);
  // Whether `chunk` is one value after its type byte, if any.
  ChunkKind KindOf(std::string_view chunk) const;
  // Where a lobby message whose value ends at `value_end` ends: white space after the value
  // goes with it, up to a tab or line feed that is the next message's type byte.
  std::size_t MessageEnd(std::string_view read, std::size_t value_end) const;
  // Keeps white space after a lobby message: a tab or line feed in it may yet be a type byte.
  void KeepUndecided(std::string_view space);

  const Layout layout_;
  const Decodes decodes_;
  const std::size_t limit_;
  Phase phase_ = Phase::kStart;
  std::string pending_;            // the unfinished message, gathered over earlier reads
  std::size_t pending_space_ = 0;  // leading bytes of pending_ that were kept white space
  std::string undecided_;          // kAfterValue: a tab or line feed, and white space after it
  Scanner scanner_;
};

}  // namespace json
