#pragma once

#include <array>
#include <string>

#include "internal/pong/state.hpp"

namespace renderer {

// The drawing of `state`, in the pieces that are written one by one: the terminal reset, then
// one line per paddle with its position. Nothing else of the state is drawn.
std::array<std::string, 3> Frames(const pong::GameState& state);
// The same pieces laid into `frames`, reusing their storage.
void LayOut(const pong::GameState& state, std::array<std::string, 3>& frames);

// Writes the pieces of Frames to standard output, each with one write; write errors are ignored.
void Render(const pong::GameState& state);

}  // namespace renderer
