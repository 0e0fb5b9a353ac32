/*
 * Cuts a stream that arrives in reads into messages of one JSON value each, with a type byte in
 * front in the lobby layout, and hands them to a sink. Frame picks the path by phase: a read is
 * framed from its start, joined to the unfinished message in pending_, or weighed against white
 * space left after a value. FrameFrom does the cutting for real and for trial runs. Where a read
 * could be taken in more than one way, whether the bytes decode settles it.
 */
#include "internal/json/stream_framer.hpp"

namespace json {
namespace {

using Status = Scanner::Status;

constexpr std::size_t kNone = std::string_view::npos;

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Tab and line feed are white space and also lobby type codes.
bool IsTypeSpace(char c) {
  return c == '\t' || c == '\n';
}

// Looks at the first byte alone, so a true answer does not promise a valid value.
bool CanBeginValue(char c) {
  switch (c) {
    case '{':
    case '[':
    case '"':
    case '-':
    case 't':
    case 'f':
    case 'n':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

// The index of the first byte at or after `from` that is not white space.
std::size_t SpaceEnd(std::string_view bytes, std::size_t from) {
  while (from < bytes.size() && IsSpace(bytes[from])) ++from;
  return from;
}

// The index of the last tab or line feed in bytes[from, to), or kNone.
std::size_t LastTypeSpace(std::string_view bytes, std::size_t from, std::size_t to) {
  // i stays one past the byte looked at, so the unsigned index cannot wrap when `from` is 0.
  for (std::size_t i = to; i > from; --i) {
    if (IsTypeSpace(bytes[i - 1])) return i - 1;
  }
  return kNone;
}

}  // namespace

StreamFramer::StreamFramer(Layout layout, Decodes decodes, std::size_t limit)
    : layout_(layout), decodes_(decodes), limit_(limit) {}

// In the lobby layout, white space after a value goes with that message, unless another value
// follows it: then its last tab or line feed is the next message's type. In "\t{}\n\n{}" the first
// value ends at 3 and the first message at 4, leaving "\n{}".
std::size_t StreamFramer::MessageEnd(std::string_view read, std::size_t value_end) const {
  if (layout_ != Layout::kTypeByteThenValue) return value_end;
  const std::size_t end = SpaceEnd(read, value_end);
  if (end < read.size() && CanBeginValue(read[end])) {
    const std::size_t type = LastTypeSpace(read, value_end, end);
    if (type != kNone) return type;
  }
  return end;
}

// The scanner is passed in so that a trial run leaves scanner_ alone, while a real one leaves it
// in the middle of an unfinished message for Join to go on with.
StreamFramer::Framed StreamFramer::FrameFrom(std::string_view read, Scanner& scanner,
                                             const Sink& sink) const {
  const bool lobby = layout_ == Layout::kTypeByteThenValue;
  std::size_t at = 0;
  for (;;) {
    // Not done in the lobby layout, where a white space byte may be the type.
    if (!lobby) at = SpaceEnd(read, at);
    if (at == read.size()) return {End::kDone, at};
    const std::string_view rest = read.substr(at);
    const std::size_t type_bytes = lobby ? 1 : 0;
    scanner.Reset();
    const Scanner::Step step = scanner.Scan(rest.substr(type_bytes));
    const std::size_t used = type_bytes + step.used;
    const Status status = step.status == Status::kNeedMore ? scanner.EndOfRead() : step.status;
    // Tested before the status, so an unfinished value that is already too long is not kept.
    if (used > limit_) {
      sink(rest, ChunkKind::kOverLimit);
      return {End::kDone, read.size()};
    }
    switch (status) {
      case Status::kComplete: {
        const std::size_t end = MessageEnd(rest, used);
        sink(rest.substr(0, end), ChunkKind::kMessage);
        // The next read may show that this trailing white space holds a type byte, so its start is
        // returned.
        if (lobby && end == rest.size()) return {End::kAfterValue, at + used};
        at += end;
        break;
      }
      case Status::kMalformed:
        sink(rest, ChunkKind::kMalformed);
        return {End::kDone, read.size()};
      case Status::kNeedMore:
        return {End::kUnfinished, at};
    }
  }
}

// `read` must not point into pending_ or undecided_, which are cleared before it is used.
void StreamFramer::FrameAndKeep(std::string_view read, const Sink& sink) {
  pending_.clear();
  pending_space_ = 0;
  undecided_.clear();
  const Framed framed = FrameFrom(read, scanner_, sink);
  switch (framed.end) {
    case End::kDone:
      phase_ = Phase::kStart;
      return;
    case End::kAfterValue:
      phase_ = Phase::kAfterValue;
      KeepUndecided(read.substr(framed.rest));
      return;
    case End::kUnfinished:
      pending_.assign(read.substr(framed.rest));
      phase_ = Phase::kInMessage;
      return;
  }
}

// A trial run that only tallies. A read of nothing but white space may yield no chunk at all, and
// `any` keeps that from counting as success.
bool StreamFramer::DecodesOnItsOwn(std::string_view read) const {
  struct Tally {
    Decodes decodes;
    bool all_decode = true;
    bool any = false;
  } tally{decodes_};
  const Sink check{&tally, [](void* t, std::string_view chunk, ChunkKind kind) {
                     Tally& tally = *static_cast<Tally*>(t);
                     tally.any = true;
                     tally.all_decode =
                         tally.all_decode && kind == ChunkKind::kMessage && tally.decodes(chunk);
                   }};
  Scanner scanner;
  const Framed framed = FrameFrom(read, scanner, check);
  return tally.any && tally.all_decode && framed.end != End::kUnfinished;
}

// In the lobby layout `chunk` must not be empty, or substr throws.
ChunkKind StreamFramer::KindOf(std::string_view chunk) const {
  const std::size_t type_bytes = layout_ == Layout::kTypeByteThenValue ? 1 : 0;
  Scanner scanner;
  const Scanner::Step step = scanner.Scan(chunk.substr(type_bytes));
  const Status status = step.status == Status::kNeedMore ? scanner.EndOfRead() : step.status;
  const bool one_value =
      status == Status::kComplete && SpaceEnd(chunk, type_bytes + step.used) == chunk.size();
  return one_value ? ChunkKind::kMessage : ChunkKind::kMalformed;
}

void StreamFramer::HandOnAlone(const Sink& sink) {
  if (phase_ == Phase::kInMessage && pending_.size() > pending_space_) {
    // After kept white space, the bytes are those of reads that began no message of their own;
    // they may even be one, of a type the white space could not be.
    const std::string_view alone = std::string_view(pending_).substr(pending_space_);
    sink(alone, pending_space_ > 0 ? KindOf(alone) : ChunkKind::kMalformed);
  }
  pending_.clear();
  pending_space_ = 0;
  undecided_.clear();
  phase_ = Phase::kStart;
}

// On false, pending_ is as it was but scanner_ has moved on, so the caller must frame the read
// afresh and not join again.
bool StreamFramer::Join(std::string_view read, const Sink& sink) {
  const Scanner::Step step = scanner_.Scan(read);
  const Status status = step.status == Status::kNeedMore ? scanner_.EndOfRead() : step.status;
  if (pending_.size() + step.used > limit_) {
    pending_.append(read);
    // The sink sees a view of pending_, which is cleared next, so the view is good only during the
    // call.
    sink(pending_, ChunkKind::kOverLimit);
    pending_.clear();
    pending_space_ = 0;
    phase_ = Phase::kStart;
    return true;
  }
  switch (status) {
    case Status::kComplete: {
      const std::size_t end = MessageEnd(read, step.used);
      const std::size_t kept = pending_.size();
      pending_.append(read.substr(0, end));
      // The joined bytes can be valid JSON and still be no message; then the addition is undone.
      if (!decodes_(pending_)) {
        pending_.resize(kept);
        return false;
      }
      sink(pending_, ChunkKind::kMessage);
      if (layout_ == Layout::kTypeByteThenValue && end == read.size()) {
        pending_.clear();
        pending_space_ = 0;
        phase_ = Phase::kAfterValue;
        KeepUndecided(read.substr(step.used));
        return true;
      }
      FrameAndKeep(read.substr(end), sink);
      return true;
    }
    case Status::kMalformed:
      return false;
    case Status::kNeedMore:
      pending_.append(read);
      return true;
  }
  return false;
}

// Keeps undecided_ either empty or beginning with a tab or line feed. With "\n" kept, a read of
// two spaces is added to it, while " \t " replaces it with "\t ".
void StreamFramer::KeepUndecided(std::string_view space) {
  const std::size_t type = LastTypeSpace(space, 0, space.size());
  if (type != kNone) {
    undecided_.assign(space.substr(type));
  } else if (!undecided_.empty()) {
    undecided_.append(space);
  }
  // White space past the limit cannot begin a message that fits: it was all white space.
  if (undecided_.size() > limit_) undecided_.clear();
}

void StreamFramer::Frame(std::string_view read, const Sink& sink) {
  if (read.empty()) return;
  switch (phase_) {
    case Phase::kStart:
      return FrameAndKeep(read, sink);
    case Phase::kInMessage:
      // A read that decodes by itself is taken as a new message, and the unfinished one is handed
      // on first, which keeps the stream's order.
      if (!DecodesOnItsOwn(read) && Join(read, sink)) return;
      HandOnAlone(sink);
      return FrameAndKeep(read, sink);
    case Phase::kAfterValue: {
      // Only white space at the front of the read, or kept, can make it differ from a read
      // framed afresh.
      if ((!undecided_.empty() || IsSpace(read[0])) && DecodesOnItsOwn(read)) {
        return FrameAndKeep(read, sink);
      }
      const std::size_t end = SpaceEnd(read, 0);
      if (end == read.size()) return KeepUndecided(read);
      const bool value = CanBeginValue(read[end]);
      const std::size_t type = value ? LastTypeSpace(read, 0, end) : kNone;
      // The white space before the type byte is dropped: " \n{}" is framed as "\n{}".
      if (type != kNone) return FrameAndKeep(read.substr(type), sink);
      if (!value || undecided_.empty()) return FrameAndKeep(read.substr(end), sink);
      // The kept tab or line feed may be the type byte of the value that begins here.
      pending_.assign(undecided_);
      pending_.append(read.substr(0, end));
      // Marks where the kept white space ends, so that HandOnAlone can leave it out if the join
      // fails.
      pending_space_ = pending_.size();
      undecided_.clear();
      phase_ = Phase::kInMessage;
      // A number that ended with its read was completed by EndOfRead, which leaves scanner_ still
      // inside it.
      scanner_.Reset();
      if (Join(read.substr(end), sink)) return;
      HandOnAlone(sink);
      return FrameAndKeep(read.substr(end), sink);
    }
  }
}

}  // namespace json
