#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/capture.hpp"
#include "tests/support/pty_process.hpp"

struct VTerm;
struct VTermScreen;

namespace e2e {

// What a person would see on the terminal of a PtyProcess: its output fed through libvterm,
// read back as cells and text.
//
//   e2e::VtermScreen screen(child);
//   ASSERT_TRUE(screen.WaitFor([](const e2e::VtermScreen& s) { return s.Contains("Players"); }));
//   auto ball = screen.Find("●");   // row and column of the first cell that shows it
class VtermScreen {
 public:
  // Follows `child`'s terminal, 24 rows by 80 columns as the harness opens it.
  explicit VtermScreen(PtyProcess& child, int rows = 24, int cols = 80);
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;
  ~VtermScreen();

  // Takes in whatever the child has written since the last look.
  void Update();
  // Resizes the child's terminal (the child gets SIGWINCH) and the emulated one alike.
  void Resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // One row as UTF-8, a space for each empty cell.
  std::string Row(int row) const;
  // The character of one cell, as UTF-8; " " when empty.
  std::string At(int row, int col) const;
  // Every row, each followed by "\n".
  std::string Text() const;
  bool Contains(std::string_view text) const;
  // The first cell, in reading order, whose character is the one code point `glyph`.
  std::optional<std::pair<int, int>> Find(std::string_view glyph) const;

  // Updates until `done` holds or `timeout` passes; on a timeout records a failure showing the
  // screen, and returns false.
  bool WaitFor(const std::function<bool(const VtermScreen&)>& done,
               std::chrono::milliseconds timeout = kWait);
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = kWait);

 private:
  PtyProcess& child_;
  int rows_;
  int cols_;
  std::size_t fed_ = 0;  // bytes of the child's output already fed
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace e2e
