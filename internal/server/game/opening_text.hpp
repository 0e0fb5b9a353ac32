#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace game_server {

// Gathers the opening text "gameid:username" that starts every game connection. It has no
// terminator: it ends at the first "{" (a record may follow in the same read) or else with the
// read that brought its ":", as a client writes it with one write.
class OpeningText {
 public:
  static constexpr std::size_t kMaxBytes = 256;  // bytes; far more than an id and a name need

  enum class Status { kNeedMore, kComplete, kInvalid };

  // Takes the next read. On kComplete, `rest` holds the bytes after the opening text.
  Status Push(std::string_view read, std::string_view& rest);

  // Valid after kComplete.
  const std::string& GameId() const { return game_id_; }
  const std::string& UserName() const { return user_name_; }

 private:
  std::string gathered_;
  std::string game_id_;
  std::string user_name_;
};

}  // namespace game_server
