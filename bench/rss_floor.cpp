// The floor for the memory benchmark: a program that links the protobuf runtime, registers one
// message and waits for "q" on its terminal.

#include <unistd.h>

#include <array>

#include "bench/rss_floor.pb.h"
#include "internal/support/io.hpp"

int main() {
  // Uses the message, so the registration is linked in and run.
  rssfloor::Only only;
  only.set_value("floor");
  std::array<char, 3> buf;
  while (!support::ReadFd(STDIN_FILENO, buf).error && buf[0] != 'q') {
  }
  return only.value().empty();
}
