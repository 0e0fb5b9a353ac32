// The floor for the keys benchmark: one thread that reads a key from its raw terminal and
// writes a movement record to the game connection.

#include <unistd.h>

#include <array>
#include <string_view>

#include "internal/ansii/ansii.hpp"
#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

int main() {
  const auto saved = ansii::MakeTermRaw();
  if (saved.error) return 1;

  auto conn = support::tcp::Dial("127.0.0.1:42069");
  if (conn.error) return 1;
  constexpr std::string_view kRecord =
      R"({"FieldPath":"Player2.Pos","Value":"eyJYIjowLCJZIjoxfQ=="})";
  std::array<char, 3> buf;
  for (;;) {
    auto n = support::ReadFd(STDIN_FILENO, buf);
    if (n.error || buf[0] == 'q') break;
    support::BestEffort(support::SendAll(conn.value.get(), kRecord));
  }
  support::BestEffort(ansii::RestoreTerm(saved.value));
}
