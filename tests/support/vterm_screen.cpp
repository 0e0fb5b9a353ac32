/*
 * Replays a child's terminal output into libvterm, so tests can ask what a user would see instead
 * of matching escape sequences. Update feeds in the new output, and the queries read the screen as
 * it stood after the last feed. WaitFor therefore updates before each check; a direct query needs
 * an Update first.
 */
#include "tests/support/vterm_screen.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <vterm.h>

#include <thread>

#include "internal/support/utf8.hpp"

namespace e2e {

VtermScreen::VtermScreen(PtyProcess& child, int rows, int cols)
    : child_(child), rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm ignores a switch to the alternate screen unless this is enabled.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  vterm_free(vt_);
}

void VtermScreen::Update() {
  const std::string& all = child_.Output();
  // Output() returns the whole history, so fed_ marks how far it has been replayed: with 100 bytes
  // fed and 130 present, only the last 30 go in.
  if (all.size() > fed_) {
    vterm_input_write(vt_, all.data() + fed_, all.size() - fed_);
    fed_ = all.size();
  }
}

void VtermScreen::Resize(int rows, int cols) {
  // Output already received was meant for the old size, so it is replayed before the size changes.
  Update();
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
  // Setting a new size on the pty also makes the kernel send SIGWINCH to the foreground process
  // group.
  if (::ioctl(child_.master(), TIOCSWINSZ, &size) != 0) ADD_FAILURE() << "TIOCSWINSZ failed";
}

std::string VtermScreen::At(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  // An empty cell becomes a space, so later text in the row keeps its place.
  if (cell.chars[0] == 0) return " ";
  std::string out;
  // A cell can hold a base character followed by combining marks, ending at a zero or at the
  // array's limit.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    support::utf8::Append(out, cell.chars[i]);
  }
  return out;
}

std::string VtermScreen::Row(int row) const {
  std::string out;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    if (cell.width == 0) continue;  // the second half of a wide character
    out += At(row, col);
  }
  return out;
}

std::string VtermScreen::Text() const {
  std::string out;
  // The newline after each row means Contains does not find text that wraps onto the next row.
  for (int row = 0; row < rows_; ++row) out += Row(row) + "\n";
  return out;
}

bool VtermScreen::Contains(std::string_view text) const {
  return Text().find(text) != std::string::npos;
}

std::optional<std::pair<int, int>> VtermScreen::Find(std::string_view glyph) const {
  // Only the first code point of glyph is compared, with the first of each cell. The search goes
  // row by row from the top, and positions count from zero.
  const char32_t wanted = support::utf8::Decode(glyph, 0).value;
  for (int row = 0; row < rows_; ++row) {
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
      if (cell.chars[0] == wanted) return std::pair{row, col};
    }
  }
  return std::nullopt;
}

bool VtermScreen::WaitFor(const std::function<bool(const VtermScreen&)>& done,
                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Update();
    // Checked before the deadline, so even a zero timeout tests the screen once.
    if (done(*this)) return true;
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the screen did not show what was awaited; it shows:\n" << Text();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool VtermScreen::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([text](const VtermScreen& s) { return s.Contains(text); }, timeout);
}

}  // namespace e2e
