#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace board {

// The input line: a cursor that moves by code points, so multi-byte UTF-8 is edited whole,
// and a history of submitted lines browsed with Up and Down (the unfinished line is kept).
class LineEditor {
 public:
  void Insert(char32_t c);
  void Left();
  void Right();
  void Home();
  void End();
  void Backspace();
  void Delete();
  // Ctrl-U: removes what is before the cursor.
  void KillToStart();
  // Ctrl-W: removes the word before the cursor, and the spaces after it.
  void KillWordBefore();
  void Up();
  void Down();
  // The line as UTF-8; it joins the history (unless empty or the same as the last) and the
  // editor is cleared.
  std::string Submit();

  std::string Text() const;
  std::size_t cursor() const { return cursor_; }  // in code points

  // What a window of `width` cells shows: a part of the line that holds the cursor, and the
  // cursor's column within it.
  struct View {
    std::string text;
    int cursor_col = 0;
  };
  View Window(int width) const;

 private:
  std::u32string line_;
  std::size_t cursor_ = 0;
  std::vector<std::u32string> history_;
  std::size_t browsing_ = 0;  // index into history_; history_.size() is the line being written
  std::u32string draft_;      // the line being written, while the history is browsed
};

}  // namespace board
