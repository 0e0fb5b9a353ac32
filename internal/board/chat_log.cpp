/*
 * Holds log lines unwrapped and turns them into a pane's worth of wrapped lines on demand. Adding
 * splits and trims the deque, paging just moves an offset, and viewing wraps the whole deque
 * afresh, so a new pane width needs no upkeep. The offset gets its upper bound in View, where the
 * wrapped total is known.
 */
#include "internal/board/chat_log.hpp"

#include <algorithm>

#include "internal/board/frame.hpp"
#include "internal/support/utf8.hpp"

namespace board {

std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> out;
  if (width <= 0) return out;
  std::string_view rest = text;
  // Runs once even for empty text, so a blank log line still takes a row.
  do {
    // The bytes of the code points that fit in `width` cells; at least one, so that a wide
    // one in a pane of one cell still moves on.
    std::size_t end = 0, last_space = std::string_view::npos;
    int used = 0;
    while (end < rest.size()) {
      const support::utf8::Rune rune = support::utf8::Decode(rest, end);
      const int cells = CellsOf(rune.value);
      if (used + cells > width && end > 0) break;
      if (rest[end] == ' ') last_space = end;
      end += rune.width;
      used += cells;
    }
    // Back up to the last space unless the cut already falls on one: "ab cdefgh" at 4 stops before
    // 'd' and yields "ab". A space at 0 is passed over, as it would give an empty piece.
    if (end < rest.size() && rest[end] != ' ' && last_space != std::string_view::npos &&
        last_space > 0) {
      end = last_space;
    }
    out.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);  // the break's own space
  } while (!rest.empty());
  return out;
}

void ChatLog::Add(const std::string& text, Look look) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', start);
    // Without a newline the count reaches past the end and substr clips it.
    lines_.push_back({text.substr(start, newline - start), look});
    if (newline == std::string::npos) break;
    start = newline + 1;
  }
  while (lines_.size() > kKeep) lines_.pop_front();
}

void ChatLog::PageUp(int page) {
  back_ += std::max(page, 1);
}

void ChatLog::PageDown(int page) {
  back_ = std::max(0, back_ - std::max(page, 1));
}

std::vector<ChatLog::Line> ChatLog::Wrapped(int width) const {
  std::vector<Line> out;
  for (const Line& line : lines_) {
    for (std::string& piece : Wrap(line.text, width)) out.push_back({std::move(piece), line.look});
  }
  return out;
}

std::vector<ChatLog::Line> ChatLog::View(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  std::vector<Line> all = Wrapped(width);
  const int total = static_cast<int>(all.size());
  // With 8 wrapped lines and a height of 3, back_ can be 5 at most, which still fills the pane.
  back_ = std::clamp(back_, 0, std::max(0, total - height));
  const int end = total - back_;
  const int begin = std::max(0, end - height);
  return {all.begin() + begin, all.begin() + end};
}

}  // namespace board
