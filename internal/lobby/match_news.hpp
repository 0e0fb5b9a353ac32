#pragma once

#include <cstdint>

namespace lobby {

// News of who is in a match and of games that are off, beyond the twelve types: the plain
// client takes no type above 11 and so ignores them. No type byte is JSON white space (13 is
// a carriage return), so a plain client's framer never reads one as the tail of the message
// before it. The first three carry a CurrentlyConnectedData record ({"players":[...]}).
inline constexpr std::uint8_t InMatch = 12;      // these players have started a match
inline constexpr std::uint8_t BackInLobby = 14;  // these players are back from their match
// Exactly these players are in a match; a long list goes on in InMatch messages. Sent to a
// client that joins while anyone plays, or comes back from its own match.
inline constexpr std::uint8_t InMatchNow = 15;
// An accepted game is off before it started (it expired, or a player started another): a
// StartGameData record names the player told and the game. The error that says why comes too.
inline constexpr std::uint8_t GameOff = 16;

}  // namespace lobby
