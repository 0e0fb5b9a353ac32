#pragma once

#include <optional>
#include <string>

#include "internal/program/host_port.hpp"

namespace board_main {

struct Options {
  program::HostPort lobby{"127.0.0.1", 12345};
  program::HostPort game{"127.0.0.1", 42069};
  std::string name;      // empty: asked on screen
  std::string watch;     // a game id to watch instead of joining the lobby
  std::string log_path;  // empty: no debug log
};

// Reads the arguments with the programs' shared command line. Prints the help or the version
// and returns the exit status 0, or prints "quarbel-board: <what>; try --help" and returns 2;
// nullopt means run.
std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options);

}  // namespace board_main
