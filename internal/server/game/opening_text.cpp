#include "internal/server/game/opening_text.hpp"

namespace game_server {

OpeningText::Status OpeningText::Push(std::string_view read, std::string_view& rest) {
  rest = {};
  const std::size_t brace = read.find('{');
  const std::string_view text = read.substr(0, brace);
  if (gathered_.size() + text.size() > kMaxBytes) return Status::kInvalid;
  gathered_.append(text);

  const std::size_t colon = gathered_.find(':');
  if (colon == std::string::npos) {
    return brace == std::string_view::npos ? Status::kNeedMore : Status::kInvalid;
  }
  if (colon == 0) return Status::kInvalid;
  game_id_ = gathered_.substr(0, colon);
  user_name_ = gathered_.substr(colon + 1);
  if (brace != std::string_view::npos) rest = read.substr(brace);
  return Status::kComplete;
}

}  // namespace game_server
