/*
 * Edits one line of text held as UTF-32, so that a cursor step or an erase covers a whole code
 * point, and encodes it to UTF-8 only in Submit, Text and Window. The editing methods keep cursor_
 * within 0 and line_.size(), which the insert and erase calls rely on. Up, Down and Submit share
 * browsing_, which equals history_.size() while the unfinished line is on show.
 */
#include "internal/board/line_editor.hpp"

#include <algorithm>

#include "internal/support/utf8.hpp"

namespace board {
namespace {

std::string Utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) support::utf8::Append(out, c);
  return out;
}

}  // namespace

void LineEditor::Insert(char32_t c) {
  // Only scalar values that can be written back as UTF-8, and no control characters.
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff) ||
      c > 0x10ffff) {
    return;
  }
  line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(cursor_), c);
  ++cursor_;
}

void LineEditor::Left() {
  if (cursor_ > 0) --cursor_;
}

void LineEditor::Right() {
  if (cursor_ < line_.size()) ++cursor_;
}

void LineEditor::Home() {
  cursor_ = 0;
}

void LineEditor::End() {
  cursor_ = line_.size();
}

void LineEditor::Backspace() {
  if (cursor_ == 0) return;
  --cursor_;
  line_.erase(cursor_, 1);
}

void LineEditor::Delete() {
  if (cursor_ < line_.size()) line_.erase(cursor_, 1);
}

void LineEditor::KillToStart() {
  line_.erase(0, cursor_);
  cursor_ = 0;
}

void LineEditor::KillWordBefore() {
  // Spaces go first, then the word: in "invite bob  " with the cursor at 12, from drops to 10 and
  // then to 7, so five code points are erased.
  std::size_t from = cursor_;
  while (from > 0 && line_[from - 1] == U' ') --from;
  while (from > 0 && line_[from - 1] != U' ') --from;
  line_.erase(from, cursor_ - from);
  cursor_ = from;
}

void LineEditor::Up() {
  if (browsing_ == 0 || history_.empty()) return;
  // Saved only on the step out of the unfinished line; changes made to a recalled entry are
  // dropped by the next Up or Down.
  if (browsing_ == history_.size()) draft_ = line_;
  line_ = history_[--browsing_];
  cursor_ = line_.size();
}

void LineEditor::Down() {
  if (browsing_ >= history_.size()) return;
  ++browsing_;
  line_ = browsing_ == history_.size() ? draft_ : history_[browsing_];
  cursor_ = line_.size();
}

std::string LineEditor::Submit() {
  std::string text = Utf8(line_);
  if (!line_.empty() && (history_.empty() || history_.back() != line_)) history_.push_back(line_);
  line_.clear();
  draft_.clear();
  cursor_ = 0;
  browsing_ = history_.size();
  return text;
}

std::string LineEditor::Text() const {
  return Utf8(line_);
}

LineEditor::View LineEditor::Window(int width) const {
  if (width <= 0) return {};
  const std::size_t cells = static_cast<std::size_t>(width);
  // The cursor may sit after the last code point, so it needs a cell of its own.
  const std::size_t first = cursor_ < cells ? 0 : cursor_ - cells + 1;
  // Since first never passes cursor_, the subtraction cannot wrap. With cursor_ 11 at the end of
  // 11 code points and 5 cells, first is 7 and count is 4.
  const std::size_t count = std::min(cells, line_.size() - first);
  return {Utf8(std::u32string_view(line_).substr(first, count)), static_cast<int>(cursor_ - first)};
}

}  // namespace board
