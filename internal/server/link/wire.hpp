#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/server/link/messages.hpp"
#include "internal/support/error.hpp"

namespace server_link {

// Bytes of the length prefix before each frame's message: big-endian, at most kMaxFrameBytes.
inline constexpr std::size_t kPrefixBytes = 4;

// The frame that carries `message`: its length prefix, then the message as protobuf.
std::string EncodeFrame(const Message& message);

// The message of one frame, the bytes after the prefix. Anything a well-behaved peer would not
// send is an error that says what: bytes that do not parse, a frame with no message, an empty
// or overlong id or name, an unknown ending, or a winner where the ending has none or none where it
// has one.
support::Result<Message> DecodeMessage(std::string_view bytes);

}  // namespace server_link
