#pragma once

#include <termios.h>

#include <string_view>

#include "internal/support/error.hpp"

namespace ansii {

// The bytes of one terminal control sequence.
using ANSI = std::string_view;

struct screen {
  ANSI ClearScreen;
  ANSI HideCursor;
  ANSI ShowCursor;
};

inline constexpr screen Screen{
    .ClearScreen = "\x1b[2J",   // erase the whole display
    .HideCursor = "\x1b[?25l",  // DEC private mode 25 off
    .ShowCursor = "\x1b[?25h",  // DEC private mode 25 on
};

// Standard output's terminal attributes as read before raw mode: every flag, the line
// discipline and all control characters.
struct TermState {
  termios attributes{};
};

// Puts standard output's terminal in raw mode (and its descriptor in blocking mode) and returns
// the attributes it had. Errors are the failed request's errno; nothing changes on failure.
support::Result<TermState> MakeTermRaw();

// Sets `prev`, from a successful MakeTermRaw, back on standard output's terminal at once.
support::Error RestoreTerm(const TermState& prev);

}  // namespace ansii
