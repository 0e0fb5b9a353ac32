/*
 * Cuts a stream of reads into whole JSON values with a scanner that keeps its place between reads.
 * Each call of Next either hands out one chunk or moves an unfinished start into pending_ and asks
 * for more. A chunk may be a view of pending_, so it holds only until the next call.
 */
#include "internal/pong/record_framer.hpp"

namespace pong {
namespace {

using Status = json::Scanner::Status;

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

RecordFramer::RecordFramer(std::size_t limit) : limit_(limit) {
  pending_.reserve(limit);
}

std::string_view RecordFramer::Gathered(std::string_view& read, std::size_t size) {
  std::string_view chunk = read.substr(0, size);
  read.remove_prefix(size);
  scanner_.Reset();
  if (pending_.empty()) return chunk;
  pending_.append(chunk);
  // Clearing is put off to the next call of Next, because the view returned here points into
  // pending_.
  drop_pending_ = true;
  return pending_;
}

bool RecordFramer::Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind) {
  if (drop_pending_) {
    pending_.clear();
    drop_pending_ = false;
  }
  if (!scanner_.InValue()) {
    while (!read.empty() && IsSpace(read.front())) read.remove_prefix(1);
  }
  if (read.empty()) return false;
  const json::Scanner::Step step = scanner_.Scan(read);
  Status status = step.status;
  if (status == Status::kNeedMore) status = scanner_.EndOfRead();

  // Tested before completeness, so a record that is whole but too long is refused as well.
  if (pending_.size() + step.used > limit_) {
    kind = ChunkKind::kOverLimit;
    chunk = Gathered(read, read.size());
  } else if (status == Status::kComplete) {
    kind = ChunkKind::kMessage;
    chunk = Gathered(read, step.used);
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

}  // namespace pong
