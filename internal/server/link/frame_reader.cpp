/*
 * Collects reads in held_, walks the whole frames in it with an offset, and erases what was
 * consumed once at the end. A bad length sets fault_, which every later Push returns at once.
 */
#include "internal/server/link/frame_reader.hpp"

#include <cstdint>

#include "internal/server/link/messages.hpp"
#include "internal/server/link/wire.hpp"

namespace server_link {
namespace {

std::size_t LengthAt(std::string_view bytes) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kPrefixBytes; ++i) {
    // The cast stops bytes above 0x7f from sign-extending; 00 00 01 02 gives 258.
    length = (length << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return length;
}

}  // namespace

FrameReader::Fault FrameReader::Push(std::string_view bytes,
                                     const std::function<void(std::string_view)>& on_frame) {
  if (fault_ != Fault::kNone) return fault_;
  held_.append(bytes);
  std::size_t at = 0;
  while (held_.size() - at >= kPrefixBytes) {
    const std::size_t length = LengthAt(std::string_view(held_).substr(at));
    if (length == 0) fault_ = Fault::kEmptyFrame;
    if (length > kMaxFrameBytes) fault_ = Fault::kOversized;
    if (fault_ != Fault::kNone) {
      held_.clear();
      return fault_;
    }
    // The offset stays on the prefix, so the next call reads the length again.
    if (held_.size() - at - kPrefixBytes < length) break;
    // The view points into held_, so it is good only during the callback.
    on_frame(std::string_view(held_).substr(at + kPrefixBytes, length));
    at += kPrefixBytes + length;
  }
  held_.erase(0, at);
  return Fault::kNone;
}

}  // namespace server_link
