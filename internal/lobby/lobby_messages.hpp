#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/stream_framer.hpp"
#include "internal/support/error.hpp"

namespace lobby {

// Type codes: the first byte of every lobby message.
inline constexpr std::uint8_t Name = 0;
inline constexpr std::uint8_t Chat = 1;
inline constexpr std::uint8_t Invite = 2;
inline constexpr std::uint8_t PendingInvite = 3;
inline constexpr std::uint8_t Accept = 4;
inline constexpr std::uint8_t Accepted = 5;
inline constexpr std::uint8_t StartGame = 6;
inline constexpr std::uint8_t Decline = 7;
inline constexpr std::uint8_t Disconnect = 8;
inline constexpr std::uint8_t Connect = 9;
inline constexpr std::uint8_t CurrentlyConnected = 10;
inline constexpr std::uint8_t Error = 11;

struct NameData {
  std::string Name;
};
struct ChatData {
  std::string From;
  std::string Message;
};
struct InviteData {
  std::string From;
  std::string To;
};
struct PendingInviteData {
  std::string Recipient;
};
struct AcceptData {
  std::string From;
  std::string To;
};
struct AcceptedData {
  std::string Accepter;
  std::string GameID;
};
struct StartGameData {
  std::string To;
  std::string GameID;
};
struct DeclineData {
  std::string From;
  std::string To;
};
struct DisconnectData {
  std::string From;
};
struct ConnectData {
  std::string From;
};
struct CurrentlyConnectedData {
  std::vector<std::string> Players;
};
struct ErrorData {
  std::string Message;
};

// One lobby message: the low 8 bits of `header` as the type byte, then `msg` as JSON.
// Defined for the twelve records above.
template <class T>
support::Result<std::string> Marshal(const T& msg, int header);

// Decodes the JSON after the first byte, which is not looked at. An empty message fails.
// On failure the record is to be discarded.
template <class T>
support::Result<T> Unmarshal(std::string_view msg);

// Whether `message` has a type code 0 to 11, or of the lobby's match news, and the JSON of
// that type's record after it.
bool DecodesAsItsType(std::string_view message);

// Splits the bytes of a lobby connection into its messages (the rule: json::StreamFramer).
json::StreamFramer MessageFramer(std::size_t limit = json::StreamFramer::kDefaultLimit);

}  // namespace lobby
