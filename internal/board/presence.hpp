#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// Who is in the lobby and which of them are in a game, kept from Connect, Disconnect,
// CurrentlyConnected and the lobby's news of who is in a match and who is back. A player counts
// as in a game until that news says it is back, or it disconnects or connects again. A list
// of who is present comes in parts, one after the other, and says who
// is here now: the lobby sends it to a client far behind in place of the joins and departures
// it missed, so its first part starts afresh, keeping who plays among those still named.
class Presence {
 public:
  void Connected(const std::string& name);
  void Disconnected(const std::string& name);
  void Present(const std::vector<std::string>& names);
  void InGame(const std::string& name);
  void Back(const std::string& name);
  // Nobody is in a game: the lobby's list of who is follows.
  void NoneInGame();

  struct Entry {
    std::string name;
    bool in_game = false;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  // In name order.
  std::vector<Entry> Entries() const;

 private:
  // Ends a list, if one was coming.
  void Changed();

  std::map<std::string, bool, std::less<>> in_game_;
  bool in_list_ = false;                             // the last news was a part of a list
  std::map<std::string, bool, std::less<>> before_;  // in_game_ as the list began
};

// The name the lobby speaks under; no player can take it.
inline constexpr std::string_view kLobbyName = "lobby";

// A match announcement: a chat from kLobbyName reading "ann vs bob started: /watch <game id>".
struct Announcement {
  std::string player1;
  std::string player2;
  std::string game_id;
  friend bool operator==(const Announcement&, const Announcement&) = default;
};
std::optional<Announcement> ParseAnnouncement(std::string_view from, std::string_view message);

}  // namespace board
