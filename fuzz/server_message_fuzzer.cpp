// Hands one chunk from the lobby server to HandleServerMessage, catching what it prints, and
// checks the promises its callers and the player's terminal rely on: an interrupt only from the
// types that raise one, carrying the decoded field; an error exactly when such a record does not
// decode; no control sequence of the server's making on the screen; and the same outcome when
// white space is added between the record's tokens.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/white_space.hpp"
#include "internal/client/client_utils.hpp"
#include "internal/lobby/lobby_messages.hpp"

namespace {

int stdout_reader = -1;  // what HandleServerMessage prints, drained after each call

std::string TakePrinted() {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(stdout_reader, buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

// Line feeds are the only control bytes the handler writes itself, besides the red and
// normal sequences around an error text; everything the server sent is made visible.
bool SafeForTerminal(std::string_view printed, bool error_line) {
  const std::string_view red = client::red;
  const std::string_view normal = client::normal;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const unsigned char c = printed[i];
    if (c == 0x1b && error_line) {
      const std::string_view here = printed.substr(i);
      if (here.starts_with(red)) {
        i += red.size() - 1;
        continue;
      }
      if (here.starts_with(normal)) {
        i += normal.size() - 1;
        continue;
      }
      return false;
    }
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < printed.size()) {
      const unsigned char next = printed[i + 1];
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

template <class Record>
bool Decodes(std::string_view msg) {
  return !lobby::Unmarshal<Record>(msg).error;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return 1;
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);  // far more than one chunk's output
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  stdout_reader = ends[0];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view msg(reinterpret_cast<const char*>(data), size);
  const support::Result<client::InterrupterMessage> result = client::HandleServerMessage(msg);
  const std::string printed = TakePrinted();
  if (msg.empty()) return 0;  // no read yields it; it only must not crash
  const client::InterrupterMessage& interrupt = result.value;
  const int type = static_cast<unsigned char>(msg[0]);

  const support::Result<client::InterrupterMessage> spaced = client::HandleServerMessage(
      std::string(msg.substr(0, 1)) + fuzz::WithWhiteSpace(msg.substr(1)));
  FUZZ_CHECK(TakePrinted() == printed);
  FUZZ_CHECK(!spaced.error == !result.error);
  FUZZ_CHECK(spaced.value.InterruptType == result.value.InterruptType &&
             spaced.value.Content == result.value.Content);

  FUZZ_CHECK(SafeForTerminal(printed, type == lobby::Error));
  if (result.error) FUZZ_CHECK(interrupt.InterruptType.empty() && printed.empty());

  switch (type) {
    case lobby::Chat:
      FUZZ_CHECK(!result.error == Decodes<lobby::ChatData>(msg));
      break;
    case lobby::Invite: {
      const auto invite = lobby::Unmarshal<lobby::InviteData>(msg);
      FUZZ_CHECK(!result.error == !invite.error);
      if (!invite.error) {
        FUZZ_CHECK(interrupt.InterruptType == "invite" && interrupt.Content == invite.value.From);
      }
      return 0;
    }
    case lobby::PendingInvite:
      FUZZ_CHECK(!result.error == Decodes<lobby::PendingInviteData>(msg));
      break;
    case lobby::Accepted: {
      const auto accepted = lobby::Unmarshal<lobby::AcceptedData>(msg);
      FUZZ_CHECK(!result.error == !accepted.error);
      if (!accepted.error) {
        FUZZ_CHECK(interrupt.InterruptType == "start_game" &&
                   interrupt.Content == accepted.value.GameID);
      }
      return 0;
    }
    case lobby::StartGame: {
      const auto start = lobby::Unmarshal<lobby::StartGameData>(msg);
      FUZZ_CHECK(!result.error == !start.error);
      FUZZ_CHECK(printed.empty());
      if (!start.error) {
        FUZZ_CHECK(interrupt.InterruptType == "start_game" &&
                   interrupt.Content == start.value.GameID);
      }
      return 0;
    }
    case lobby::Decline:
      FUZZ_CHECK(!result.error == Decodes<lobby::DeclineData>(msg));
      break;
    case lobby::Disconnect:
      FUZZ_CHECK(!result.error == Decodes<lobby::DisconnectData>(msg));
      break;
    case lobby::Connect:
      FUZZ_CHECK(!result.error == Decodes<lobby::ConnectData>(msg));
      break;
    case lobby::CurrentlyConnected:
      FUZZ_CHECK(!result.error == Decodes<lobby::CurrentlyConnectedData>(msg));
      break;
    default:
      // The error record is shown even when it does not decode; the other types are ignored.
      FUZZ_CHECK(!result.error);
      FUZZ_CHECK(printed.empty() == (type != lobby::Error));
      break;
  }
  FUZZ_CHECK(interrupt.InterruptType.empty());
  return 0;
}
