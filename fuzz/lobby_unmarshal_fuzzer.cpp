// Decodes a lobby message into the record its type byte names (any byte picks one of the
// twelve), and checks that white space added between the JSON tokens changes nothing, and that
// a decoded record survives encoding: its encoding carries the type byte and decodes again to
// the same record.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/white_space.hpp"
#include "internal/lobby/lobby_messages.hpp"

namespace {

template <class Record>
void RoundTrip(std::string_view message, int type) {
  const support::Result<Record> decoded = lobby::Unmarshal<Record>(message);
  const std::string type_byte(message.substr(0, 1));
  const support::Result<Record> spaced =
      lobby::Unmarshal<Record>(type_byte + fuzz::WithWhiteSpace(message.substr(1)));
  FUZZ_CHECK(!spaced.error == !decoded.error);
  FUZZ_CHECK(lobby::Marshal(spaced.value, type).value == lobby::Marshal(decoded.value, type).value);
  if (decoded.error) return;
  const support::Result<std::string> encoded = lobby::Marshal(decoded.value, type);
  FUZZ_CHECK(!encoded.error);
  FUZZ_CHECK(!encoded.value.empty() && encoded.value[0] == static_cast<char>(type));
  // Decoded texts are valid UTF-8, so the encoding is one to one: comparing encodings
  // compares records.
  const support::Result<Record> again = lobby::Unmarshal<Record>(encoded.value);
  FUZZ_CHECK(!again.error);
  FUZZ_CHECK(lobby::Marshal(again.value, type).value == encoded.value);
}

// Indexed by type code.
constexpr void (*kRoundTrips[])(std::string_view, int) = {
    RoundTrip<lobby::NameData>,
    RoundTrip<lobby::ChatData>,
    RoundTrip<lobby::InviteData>,
    RoundTrip<lobby::PendingInviteData>,
    RoundTrip<lobby::AcceptData>,
    RoundTrip<lobby::AcceptedData>,
    RoundTrip<lobby::StartGameData>,
    RoundTrip<lobby::DeclineData>,
    RoundTrip<lobby::DisconnectData>,
    RoundTrip<lobby::ConnectData>,
    RoundTrip<lobby::CurrentlyConnectedData>,
    RoundTrip<lobby::ErrorData>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  if (message.empty()) {
    FUZZ_CHECK(lobby::Unmarshal<lobby::ChatData>(message).error);
    return 0;
  }
  const int type = static_cast<unsigned char>(message[0]) % std::size(kRoundTrips);
  kRoundTrips[type](message, type);
  return 0;
}
