#include "internal/renderer/renderer.hpp"

#include "internal/support/console.hpp"
#include "internal/support/float_text.hpp"

namespace renderer {
namespace {

// RIS, reset to initial state: clears the screen and homes the cursor. Split so that the hex
// escape does not swallow the "c".
constexpr std::string_view kReset =
    "\x1b"
    "c";

std::string PaddleLine(std::string_view label, const pong::Vector& pos) {
  std::string line(label);
  line += ' ';
  support::AppendFloat32Print(line, pos.X);
  line += ' ';
  support::AppendFloat32Print(line, pos.Y);
  line += '\n';
  return line;
}

}  // namespace

std::array<std::string, 3> Frames(const pong::GameState& state) {
  return {std::string(kReset), PaddleLine("Player 1", state.Player1.Pos),
          PaddleLine("Player 2", state.Player2.Pos)};
}

void Render(const pong::GameState& state) {
  for (const std::string& piece : Frames(state)) support::console::WriteStdout(piece);
}

}  // namespace renderer
