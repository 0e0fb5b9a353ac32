#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lab {

struct CommandResult {
  int status = -1;     // the exit status, or -1 when it did not end in time or was killed
  std::string output;  // standard output and error together
};

// Runs `argv` (argv[0] looked up in PATH) to its end, killed once `timeout` has passed.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace lab
