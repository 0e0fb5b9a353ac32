#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace server_link {

// Splits what a link's reads bring into frames: a length prefix (kPrefixBytes, big-endian),
// then that many bytes. A frame may arrive in pieces and several in one read. A length of 0 or
// past kMaxFrameBytes is a fault that ends the reading: such a peer is broken or foreign, and
// nothing after it can be trusted to start a frame.
class FrameReader {
 public:
  enum class Fault { kNone, kEmptyFrame, kOversized };

  // Hands each whole frame's bytes (without the prefix) to `on_frame`, in order, and keeps an
  // unfinished one for the next call. After a fault it hands on nothing more, now or later.
  Fault Push(std::string_view bytes, const std::function<void(std::string_view)>& on_frame);

 private:
  std::string held_;  // an unfinished frame, prefix included
  Fault fault_ = Fault::kNone;
};

}  // namespace server_link
