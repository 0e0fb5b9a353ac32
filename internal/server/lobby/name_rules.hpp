#pragma once

#include <cstddef>
#include <string_view>

namespace lobby_server {

// Longest name, in bytes: short enough for every record that carries it to stay small.
inline constexpr std::size_t kMaxNameBytes = 32;

// The lobby's own name, as the sender of its announcements. No player may take it, in any mix
// of letter case, so nobody can speak as the lobby.
inline constexpr std::string_view kLobbyName = "lobby";

// Why `name` cannot be a player's name, or an empty text when it can. Names end up in the
// game server's opening text "gameid:name" (split at the first ":", ended by the first "{")
// and on other players' screens, so those bytes and every kind of white space or control
// character are refused, and so is the lobby's own name.
std::string_view NameProblem(std::string_view name);

}  // namespace lobby_server
