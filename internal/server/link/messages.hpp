#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "internal/match/result.hpp"

// What the lobby server and the game server of one host say over their link, as plain types:
// the lobby announces each game its players agree on and voids those that are off; the game
// server seats only announced players and tells the lobby how each match ended.
namespace server_link {

// Raised whenever a message changes meaning; both sides must speak the same one.
inline constexpr std::uint32_t kVersion = 1;

// Bytes of one frame's message, after its length prefix. The largest message, a result, is
// a few hundred bytes; a longer frame is a broken or foreign peer.
inline constexpr std::size_t kMaxFrameBytes = 4096;
inline constexpr std::size_t kMaxGameIdBytes = 128;  // the lobby's ids are 32
// As the lobby allows, or a network name: "name@host", with a host name of up to 20 bytes.
inline constexpr std::size_t kMaxNameBytes = 32 + 1 + 20;

struct Hello {
  std::uint32_t version = kVersion;

  friend bool operator==(const Hello&, const Hello&) = default;
};

struct Seat {
  std::string name;
  std::optional<std::uint32_t> owner_uid;  // the local account that owns the name, if known
  // The house's bot, which the lobby's operator names: its matches are rated even against a
  // name of the account that runs it.
  bool house = false;
  // A player of another host ("name@host") whose name is owned on its own host: that host's
  // lobby checked the owner and its game server the connection before relaying it. Never set
  // with owner_uid: no local account owns such a name.
  bool owned_elsewhere = false;

  friend bool operator==(const Seat&, const Seat&) = default;
};

// A game agreed in the lobby: seats[0] plays Player1 (the inviter), seats[1] Player2.
struct Announcement {
  std::string game_id;
  std::array<Seat, 2> seats;
  // On a network, the host whose game server runs the match when it is another's (the
  // inviter's); empty when it runs here.
  std::string host{};

  friend bool operator==(const Announcement&, const Announcement&) = default;
};

// The game is off: nobody more is seated on it.
struct Void {
  std::string game_id;

  friend bool operator==(const Void&, const Void&) = default;
};

// Every game the lobby holds has been announced since its hello; what the game server was
// told before and has not heard again is gone.
struct Synced {
  friend bool operator==(const Synced&, const Synced&) = default;
};

using Message = std::variant<Hello, Announcement, Void, Synced, match::MatchResult>;

}  // namespace server_link
