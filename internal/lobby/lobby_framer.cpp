/*
 * Cuts a stream of reads into messages, keeping an unfinished one in pending_ between reads. Next
 * resumes the scan where the last read stopped; Gathered hands out the result and resets the scan
 * for the next message.
 */
#include "internal/lobby/lobby_framer.hpp"

namespace lobby {

using Status = json::Scanner::Status;

Framer::Framer(std::size_t limit) : limit_(limit) {
  pending_.reserve(limit);
}

std::string_view Framer::Gathered(std::string_view& read, std::size_t size) {
  std::string_view chunk = read.substr(0, size);
  read.remove_prefix(size);
  in_message_ = false;
  scanner_.Reset();
  if (pending_.empty()) return chunk;
  pending_.append(chunk);
  // The returned view points into pending_, so clearing it waits for the next call of Next.
  drop_pending_ = true;
  return pending_;
}

bool Framer::Next(std::string_view& read, std::string_view& chunk, ChunkKind& kind) {
  if (drop_pending_) {
    pending_.clear();
    drop_pending_ = false;
  }
  if (read.empty()) return false;
  const std::size_t type_byte = in_message_ ? 0 : 1;
  in_message_ = true;
  const json::Scanner::Step step = scanner_.Scan(read.substr(type_byte));
  const std::size_t used = type_byte + step.used;
  Status status = step.status;
  // A number has no closing mark, so the end of the read may be what completes it.
  if (status == Status::kNeedMore) status = scanner_.EndOfRead();

  // Comes before the status checks, so a complete message over the limit is refused too: with a
  // limit of 14, 7 kept bytes and 8 more make 15.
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

}  // namespace lobby
