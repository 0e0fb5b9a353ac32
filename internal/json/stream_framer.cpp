#include "internal/json/stream_framer.hpp"

namespace json {
namespace {

using Status = Scanner::Status;

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

StreamFramer::StreamFramer(std::size_t limit, Layout layout) : limit_(limit), layout_(layout) {
  pending_.reserve(limit);
}

std::string_view StreamFramer::Gathered(std::string_view& read, std::size_t size) {
  std::string_view chunk = read.substr(0, size);
  read.remove_prefix(size);
  in_chunk_ = false;
  scanner_.Reset();
  if (pending_.empty()) return chunk;
  pending_.append(chunk);
  drop_pending_ = true;
  return pending_;
}

bool StreamFramer::Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind) {
  if (drop_pending_) {
    pending_.clear();
    drop_pending_ = false;
  }
  std::size_t prefix = 0;
  if (layout_ == Layout::kTypeByteThenValue) {
    // Any byte can be a type byte, white space included, so nothing is skipped before it.
    if (read.empty()) return false;
    prefix = in_chunk_ ? 0 : 1;
    in_chunk_ = true;
  } else {
    if (!scanner_.InValue()) {
      while (!read.empty() && IsSpace(read.front())) read.remove_prefix(1);
    }
    if (read.empty()) return false;
  }
  const Scanner::Step step = scanner_.Scan(read.substr(prefix));
  const std::size_t used = prefix + step.used;
  Status status = step.status;
  if (status == Status::kNeedMore) status = scanner_.EndOfRead();

  if (pending_.size() + used > limit_) {
    kind = ChunkKind::kOverLimit;
    chunk = Gathered(read, read.size());
  } else if (status == Status::kComplete) {
    kind = ChunkKind::kMessage;
    chunk = Gathered(read, used);
  } else if (status == Status::kMalformed) {
    kind = ChunkKind::kMalformed;
    chunk = Gathered(read, read.size());
  } else {
    pending_.append(read);
    read = {};
    return false;
  }
  return true;
}

}  // namespace json
