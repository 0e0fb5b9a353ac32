// The floor for the updates benchmark: per record read from the game connection, only the
// three writes of a drawing, on a raw terminal as the client's.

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
  constexpr std::string_view kReset =
      "\x1b"
      "c";
  constexpr std::string_view kLine1 = "Player 1 -90 12.5\n";
  constexpr std::string_view kLine2 = "Player 2 90 -12.25\n";
  std::array<char, 512> buf;
  while (!support::ReadFd(conn.value.get(), buf).error) {
    support::BestEffort(support::WriteFd(STDOUT_FILENO, kReset));
    support::BestEffort(support::WriteFd(STDOUT_FILENO, kLine1));
    support::BestEffort(support::WriteFd(STDOUT_FILENO, kLine2));
  }
  support::BestEffort(ansii::RestoreTerm(saved.value));
}
