#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/board/frame.hpp"
#include "internal/board/presence.hpp"

namespace board {

// What one message from the lobby means to the board: lines for the log (every server text
// already made visible, the wording as quarbel prints it; only errors in the alert look), a
// change to the player list, and what it asks of the player.
struct LobbyEvent {
  struct Line {
    std::string text;
    Look look = Look::kPlain;
    friend bool operator==(const Line&, const Line&) = default;
  };
  std::vector<Line> lines;

  enum class Kind {
    kNone,
    kChat,        // a chat line; `announcement` is set when the lobby announced a match
    kInvite,      // `name` invites the player
    kAccepted,    // `name` accepted; Enter starts game `game_id`
    kStartGame,   // the inviting player started game `game_id`: join it now
    kConnect,     // `name` joined
    kDisconnect,  // `name` left
    kPlayers,     // `players` are present (the list of a fresh join)
    kError,       // the lobby refused something; `name` holds its text
    kInMatch,     // `players` have started a match
    kBack,        // `players` are back from their match
    kInMatchNow,  // exactly `players` are in a match (more may follow as kInMatch)
    kGameOff,     // the accepted game `game_id` is off
    kUnreadable,  // the message did not decode as its type
  };
  Kind kind = Kind::kNone;
  std::string name;
  std::string game_id;
  std::vector<std::string> players;
  std::optional<Announcement> announcement;
};

// One whole lobby message: its type byte, then its JSON.
LobbyEvent InterpretLobbyMessage(std::string_view message);

// The question an invitation asks, on its own line.
std::string InviteQuestion(std::string_view from);

}  // namespace board
