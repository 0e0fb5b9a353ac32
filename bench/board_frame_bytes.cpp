// Bytes the board writes for one frame in which only the ball moves, beside a full redraw of
// the same screen, at 120x40. Curses draws into a file in place of a terminal.
//   build/<dir>/bench/board_frame_bytes
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <curses.h>

#include <cstdio>

#include "cmd/board/draw.hpp"
#include "internal/board/layout.hpp"

namespace {

constexpr int kRows = 40, kCols = 120;
constexpr int kFrames = 200;

board::GameView Match() {
  board::GameView view;
  view.isPlayer1 = true;
  view.names = {"ann", "bob"};
  view.state.Player1 = {{}, {-90, 0}, {2, 10}};
  view.state.Player2 = {{}, {90, 12}, {2, 10}};
  view.state.Message = "Player1 scores";
  view.state.Score =
      std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"Player1", 3}, {"Player2", 2}});
  return view;
}

}  // namespace

int main() {
  ::setlocale(LC_ALL, "");
  ::setenv("LINES", "40", 1);
  ::setenv("COLUMNS", "120", 1);
  // A file, since curses writes to the descriptor itself.
  FILE* out = std::tmpfile();
  auto written = [out] {
    std::fflush(out);
    struct stat st {};
    ::fstat(::fileno(out), &st);
    return static_cast<size_t>(st.st_size);
  };
  FILE* in = std::fopen("/dev/null", "r");
  if (::newterm("xterm-256color", out, in) == nullptr) {
    std::fprintf(stderr, "newterm failed\n");
    return 1;
  }
  board::GameView view = Match();
  board_main::Painter painter;
  const size_t before_full = written();
  painter.Draw(board::LayoutGame(view, kRows, kCols), -1, 0);
  const size_t full = written() - before_full;

  size_t moved_total = 0;
  for (int i = 0; i < kFrames; ++i) {
    view.state.Ball.Pos = {-80.f + i * 0.8f, -40.f + i * 0.4f};
    const size_t before = written();
    painter.Draw(board::LayoutGame(view, kRows, kCols), -1, 0);
    moved_total += written() - before;
  }
  ::endwin();
  std::fclose(out);
  const double per_frame = static_cast<double>(moved_total) / kFrames;
  std::printf("full redraw at %dx%d: %zu bytes\n", kCols, kRows, full);
  std::printf("ball-only frame: %.1f bytes on average over %d frames (%.4f of the full redraw)\n",
              per_frame, kFrames, per_frame / static_cast<double>(full));
  return 0;
}
