#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "internal/board/frame.hpp"

namespace board {

// The lobby's log: lines as they came, wrapped to the pane's width when shown, with a
// scroll-back position counted in wrapped lines up from the newest.
class ChatLog {
 public:
  static constexpr std::size_t kKeep = 2000;  // lines; older ones go

  // A "\n" inside `text` starts a new line.
  void Add(const std::string& text, Look look = Look::kPlain);

  void PageUp(int page);
  void PageDown(int page);
  bool scrolled_back() const { return back_ > 0; }

  struct Line {
    std::string text;
    Look look = Look::kPlain;
    friend bool operator==(const Line&, const Line&) = default;
  };
  // At most `height` lines of at most `width` code points that end `back` lines up from the
  // newest (held within what there is), oldest first.
  std::vector<Line> View(int width, int height);

 private:
  std::vector<Line> Wrapped(int width) const;

  std::deque<Line> lines_;
  int back_ = 0;
};

// Cuts `text` into pieces of at most `width` terminal cells (a wide character takes two, a
// combining mark none, as wcwidth says in the locale the program runs in), at a space where
// there is one.
std::vector<std::string> Wrap(const std::string& text, int width);

}  // namespace board
