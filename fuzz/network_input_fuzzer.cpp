// What another host sends over the network, as a game server takes it: a relay frame, and a
// result from the stream. Checks what they promise:
// - a frame that decodes is the bytes it encodes to, and its body is within the bound;
// - a result that decodes and is sound for its sender encodes to bytes that decode to it again;
//   a host shows its own players by name and names no one else's host as its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "internal/server/game/relay_frame.hpp"
#include "internal/store/network_result.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const support::Result<game_server::Frame> frame = game_server::DecodeFrame(bytes);
  if (!frame.error) {
    FUZZ_CHECK(frame.value.body.size() <= game_server::kMaxFrameBodyBytes);
    FUZZ_CHECK(game_server::EncodeFrame(frame.value.kind, frame.value.number, frame.value.body) ==
               bytes);
  }

  const support::Result<store::NetworkResult> result = store::DecodeResult(bytes);
  if (result.error) return 0;
  const std::string_view sender = store::HostOf(result.value.player1.name);
  if (!store::ResultProblem(result.value, sender).empty()) return 0;
  const support::Result<store::NetworkResult> again =
      store::DecodeResult(store::EncodeResult(result.value));
  FUZZ_CHECK(!again.error);
  FUZZ_CHECK(again.value == result.value);
  FUZZ_CHECK(store::LocalName(result.value.player1.name, sender).find('@') == std::string::npos);
  FUZZ_CHECK(store::LocalName(result.value.player2.name, sender) == result.value.player2.name ||
             store::HostOf(result.value.player2.name) == sender);
  return 0;
}
