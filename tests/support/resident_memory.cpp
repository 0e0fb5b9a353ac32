/*
 * Finds the VmRSS line in /proc; stol skips the blanks before the number and stops at the unit.
 */
#include "tests/support/resident_memory.hpp"

#include <fstream>
#include <string>

namespace e2e {

std::optional<long> ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace e2e
