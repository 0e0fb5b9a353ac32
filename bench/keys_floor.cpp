// The floor for the keys benchmark: one thread that reads a key from its raw terminal and
// writes a movement record to the game connection.

#include <termios.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

int main() {
  termios saved{};
  if (::tcgetattr(STDOUT_FILENO, &saved) != 0) return 1;
  termios raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);

  auto conn = support::tcp::Dial("127.0.0.1:42069");
  if (conn.error) return 1;
  constexpr std::string_view kRecord =
      R"({"FieldPath":"Player2.Pos","Value":"eyJYIjowLCJZIjoxfQ=="})";
  std::array<char, 3> buf;
  for (;;) {
    auto n = support::ReadFd(STDIN_FILENO, buf);
    if (n.error || buf[0] == 'q') break;
    support::SendAll(conn.value.get(), kRecord);
  }
  ::tcsetattr(STDOUT_FILENO, TCSANOW, &saved);
}
