#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace game_server {

// Gathers the opening text that starts every game connection: "gameid:username" for a player,
// "gameid::watch" for a spectator. It has no terminator: it ends at the first "{" (a record may
// follow in the same read) or else with the read that brought its ":", as a client writes it
// with one write. A player's name is never empty and never holds ":", so no name reads as the
// spectator's ":watch".
class OpeningText {
 public:
  static constexpr std::size_t kMaxBytes = 256;     // bytes; far more than an id and a name need
  static constexpr std::size_t kMaxNameBytes = 32;  // bytes, as the lobby allows
  static constexpr std::string_view kWatchSuffix = ":watch";  // after the game id's ":"

  enum class Status { kNeedMore, kComplete, kInvalid };

  // Takes the next read. On kComplete, `rest` holds the bytes after the opening text.
  Status Push(std::string_view read, std::string_view& rest);

  // Valid after kComplete.
  const std::string& GameId() const { return game_id_; }
  bool IsSpectator() const { return spectator_; }
  const std::string& UserName() const { return user_name_; }  // empty for a spectator

  // Why the text was refused, after kInvalid.
  std::string_view Problem() const { return problem_; }

 private:
  Status Refuse(std::string_view problem);

  std::string gathered_;
  std::string game_id_;
  bool spectator_ = false;
  std::string user_name_;
  std::string_view problem_;
};

}  // namespace game_server
