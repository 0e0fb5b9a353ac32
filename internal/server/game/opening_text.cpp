/*
 * Splits the gathered text at its first colon into a game id and what follows it, which is either
 * the spectator's suffix or a player's name.
 */
#include "internal/server/game/opening_text.hpp"

namespace game_server {

OpeningText::Status OpeningText::Push(std::string_view read, std::string_view& rest) {
  rest = {};
  const std::size_t brace = read.find('{');
  const std::string_view text = read.substr(0, brace);
  // Checked before appending, so gathered_ never grows past the bound; a brace and what follows it
  // do not count.
  if (gathered_.size() + text.size() > kMaxBytes) return Refuse("too long");
  gathered_.append(text);

  const std::size_t colon = gathered_.find(':');
  if (colon == std::string::npos) {
    return brace == std::string_view::npos ? Status::kNeedMore : Refuse("a record before it");
  }
  if (colon == 0) return Refuse("no game id");
  const std::string_view name = std::string_view(gathered_).substr(colon + 1);
  // Must come before the search for a colon, as the suffix holds one itself.
  if (name == kWatchSuffix) {
    spectator_ = true;
  } else if (name.empty() || name.size() > kMaxNameBytes) {
    return Refuse("a name is 1 to 32 bytes long");
  } else if (name.find(':') != std::string_view::npos) {
    return Refuse("a name must not hold :");
  } else {
    user_name_ = name;
  }
  game_id_ = gathered_.substr(0, colon);
  if (brace != std::string_view::npos) rest = read.substr(brace);
  return Status::kComplete;
}

OpeningText::Status OpeningText::Refuse(std::string_view problem) {
  problem_ = problem;
  return Status::kInvalid;
}

}  // namespace game_server
