#pragma once

#include <cstdint>

namespace lobby {

// News of who is in a match and of games that are off, beyond the twelve types: the plain
// client takes no type above 11 and so ignores them. The first three carry a
// CurrentlyConnectedData record ({"players":[...]}).
// 13 is a carriage return, white space a reader would take as the end of the message before.
inline constexpr std::uint8_t InMatch = 12;      // these players have started a match
inline constexpr std::uint8_t BackInLobby = 14;  // these players are back from their match
// Exactly these players are in a match; a long list goes on in InMatch messages. Sent to a
// client that joins while anyone plays, or comes back from its own match.
inline constexpr std::uint8_t InMatchNow = 15;
// An accepted game is off before it started (it expired, or a player started another): a
// StartGameData record names the player told and the game. The error that says why comes too.
inline constexpr std::uint8_t GameOff = 16;

}  // namespace lobby
