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
  for (std::size_t i = to; i > from; --i) {
    if (IsTypeSpace(bytes[i - 1])) return i - 1;
  }
  return kNone;
}

}  // namespace

StreamFramer::StreamFramer(Layout layout, std::size_t limit) : layout_(layout), limit_(limit) {
  pending_.reserve(limit);
}

std::string_view StreamFramer::Gathered(std::string_view& read, std::size_t size) {
  std::string_view chunk = read.substr(0, size);
  read.remove_prefix(size);
  scanner_.Reset();
  if (pending_.empty()) return chunk;
  pending_.append(chunk);
  drop_pending_ = true;
  return pending_;
}

void StreamFramer::KeepUndecided(std::string_view space) {
  const std::size_t type = LastTypeSpace(space, 0, space.size());
  if (type != kNone) {
    undecided_.assign(space.substr(type));
    phase_ = Phase::kUndecided;
  } else if (phase_ == Phase::kUndecided) {
    undecided_.append(space);
  }
  // A message of nothing but white space past the limit cannot fit: it was all white space.
  if (phase_ == Phase::kUndecided && undecided_.size() > limit_) {
    undecided_.clear();
    phase_ = Phase::kAfterValue;
  }
}

bool StreamFramer::Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind) {
  if (drop_pending_) {
    pending_.clear();
    drop_pending_ = false;
  }
  for (;;) {
    if (read.empty()) return false;
    switch (phase_) {
      case Phase::kStart:
        if (layout_ == Layout::kValues) {
          read.remove_prefix(SpaceEnd(read, 0));
          if (read.empty()) return false;
        }
        scanner_.Reset();
        return Scan(read, layout_ == Layout::kTypeByteThenValue ? 1 : 0, chunk, kind);
      case Phase::kInMessage:
        return Scan(read, 0, chunk, kind);
      case Phase::kAfterValue:
      case Phase::kUndecided: {
        const std::size_t end = SpaceEnd(read, 0);
        if (end == read.size()) {
          KeepUndecided(read);
          return false;
        }
        const std::size_t type = CanBeginValue(read[end]) ? LastTypeSpace(read, 0, end) : kNone;
        if (type == kNone && phase_ == Phase::kUndecided && CanBeginValue(read[end])) {
          // The kept tab or line feed is the type byte; its value follows.
          pending_.assign(undecided_);
          undecided_.clear();
          phase_ = Phase::kInMessage;
          scanner_.Reset();
          return Scan(read, 0, chunk, kind);
        }
        undecided_.clear();
        read.remove_prefix(type == kNone ? end : type);
        phase_ = Phase::kStart;
        break;
      }
    }
  }
}

bool StreamFramer::Scan(std::string_view& read, std::size_t prefix, std::string_view& chunk,
                        ChunkKind& kind) {
  const Scanner::Step step = scanner_.Scan(read.substr(prefix));
  const std::size_t used = prefix + step.used;
  Status status = step.status;
  if (status == Status::kNeedMore) status = scanner_.EndOfRead();

  if (pending_.size() + used > limit_) {
    kind = ChunkKind::kOverLimit;
    chunk = Gathered(read, read.size());
    phase_ = Phase::kStart;
    return true;
  }
  switch (status) {
    case Status::kComplete: {
      std::size_t end = used;
      if (layout_ == Layout::kTypeByteThenValue) {
        end = SpaceEnd(read, used);
        if (end < read.size() && CanBeginValue(read[end])) {
          const std::size_t type = LastTypeSpace(read, used, end);
          if (type != kNone) end = type;
        }
      }
      const std::string_view space = read.substr(used, end - used);
      kind = ChunkKind::kMessage;
      chunk = Gathered(read, end);
      phase_ = Phase::kStart;
      if (layout_ == Layout::kTypeByteThenValue && read.empty()) {
        phase_ = Phase::kAfterValue;
        KeepUndecided(space);
      }
      return true;
    }
    case Status::kMalformed:
      kind = ChunkKind::kMalformed;
      phase_ = Phase::kStart;
      if (!pending_.empty()) {
        // What the earlier reads left cannot go on: it goes alone, and this read is framed
        // afresh, so a whole message in it is not lost.
        chunk = pending_;
        drop_pending_ = true;
        return true;
      }
      chunk = Gathered(read, read.size());
      return true;
    case Status::kNeedMore:
      break;
  }
  pending_.append(read);
  read = {};
  phase_ = Phase::kInMessage;
  return false;
}

}  // namespace json
