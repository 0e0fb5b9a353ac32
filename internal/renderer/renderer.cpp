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

void AppendPaddleLine(std::string& out, std::string_view label, const pong::Vector& pos) {
  out.append(label);
  out += ' ';
  support::AppendFloat32Print(out, pos.X);
  out += ' ';
  support::AppendFloat32Print(out, pos.Y);
  out += '\n';
}

}  // namespace

void LayOut(const pong::GameState& state, std::array<std::string, 3>& frames) {
  for (std::string& piece : frames) piece.clear();
  frames[0] = kReset;
  AppendPaddleLine(frames[1], "Player 1", state.Player1.Pos);
  AppendPaddleLine(frames[2], "Player 2", state.Player2.Pos);
}

std::array<std::string, 3> Frames(const pong::GameState& state) {
  std::array<std::string, 3> frames;
  LayOut(state, frames);
  return frames;
}

void Render(const pong::GameState& state) {
  // Reused, so drawing allocates nothing once it has run.
  thread_local std::array<std::string, 3> frames;
  LayOut(state, frames);
  // A frame the terminal does not take is let go: the next one draws every paddle again.
  for (const std::string& piece : frames) {
    support::BestEffort(support::console::WriteStdout(piece));
  }
}

}  // namespace renderer
