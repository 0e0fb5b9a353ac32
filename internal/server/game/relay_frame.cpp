/*
 * Writes and reads the frames of a relayed connection, and keeps the numbering of one end. Send
 * stamps each outgoing frame with the next number; Take compares an incoming number with the last
 * one taken and notes when the other end was heard.
 */
#include "internal/server/game/relay_frame.hpp"

#include <charconv>

namespace game_server {

std::string EncodeFrame(FrameKind kind, std::uint64_t number, std::string_view body) {
  std::string bytes;
  // Enough for the kind, the 20 digits of the largest number and the space.
  bytes.reserve(body.size() + 24);
  bytes += static_cast<char>(kind);
  bytes += std::to_string(number);
  bytes += ' ';
  bytes += body;
  return bytes;
}

support::Result<Frame> DecodeFrame(std::string_view bytes) {
  if (bytes.empty()) return {{}, support::Error::New("an empty frame")};
  Frame frame;
  switch (bytes[0]) {
    case 'o':
    case 'r':
    case 'a':
    case 'c':
      frame.kind = static_cast<FrameKind>(bytes[0]);
      break;
    default:
      return {{}, support::Error::New("no such frame kind")};
  }
  const char* first = bytes.data() + 1;
  const char* end = bytes.data() + bytes.size();
  const auto [past, error] = std::from_chars(first, end, frame.number);
  // The tests run in this order so that `*past` is read only when a byte is there. A leading '0'
  // is refused, which rules out zero as well as "01".
  if (error != std::errc() || past == first || *first == '0' || past == end || *past != ' ') {
    return {{}, support::Error::New("a frame without its number")};
  }
  const std::string_view body(past + 1, static_cast<std::size_t>(end - past - 1));
  if (body.size() > kMaxFrameBodyBytes) {
    return {{}, support::Error::New("a frame's body passes 512 bytes")};
  }
  frame.body = std::string(body);
  return {std::move(frame), {}};
}

std::string RelayLine::Send(FrameKind kind, std::string_view body, RelayClock::time_point now) {
  sent_ = now;
  return EncodeFrame(kind, ++sent_number_, body);
}

RelayLine::Order RelayLine::Take(const Frame& frame, RelayClock::time_point now) {
  // Returns before `heard_` is set, so a repeated frame does not count as a sign of life.
  if (frame.number <= taken_number_) return Order::kStale;
  // A gap is frames the network lost (a reconnect drops what was in flight); each record is
  // whole, so what comes next is still sound to pass on.
  lost_ += frame.number - taken_number_ - 1;
  taken_number_ = frame.number;
  heard_ = now;
  return Order::kNext;
}

}  // namespace game_server
