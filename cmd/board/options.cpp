/*
 * Ties each flag to a field of the caller's Options, which parsing then fills in for main to act
 * on.
 */
#include "cmd/board/options.hpp"

#include "internal/program/command_line.hpp"

namespace board_main {

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options) {
  program::CommandLine line(
      "quarbel-board",
      "A full-screen client for quarbel: the lobby as a chat program, the match drawn on the\n"
      "whole terminal, and matches of others to watch.");
  line.AddHostPort("--lobby", "the lobby server", program::PortUse::kDial, options.lobby);
  line.AddHostPort("--game", "the game server", program::PortUse::kDial, options.game);
  line.AddText("--name", "NAME", "your name in the lobby (default: asked on screen)", options.name);
  // A non-empty id makes main dial the game server at startup instead of the lobby.
  line.AddText("--watch", "GAME_ID", "watch that match, then leave", options.watch);
  line.AddText("--log", "FILE", "write a debug log to FILE", options.log_path);
  // Comes last, as parsing needs the flags registered above.
  return line.Parse(argc, argv);
}

}  // namespace board_main
