// Faults around the real servers: a mebibyte of random bytes thrown at each port, a player's
// client killed in the middle of a game, the game server killed under two players. After each
// the servers go on serving, and the clients still there end as they must with their
// terminals as they were.

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "internal/support/tcp.hpp"
#include "tests/support/harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kGarbageBytes = 1 << 20;

PtyOptions Server(const char* binary) {
  return {.argv = {binary}, .stderr_to_pipe = true};
}
PtyOptions Client() {
  return {
      .argv = {QUARBEL_CLIENT_BIN}, .echo = false, .map_newlines = false, .stderr_to_pipe = true};
}

// Sends a mebibyte of random bytes to `host_port`, each connection opened with `opening(n)`
// (nothing for garbage from the first byte). The bytes go a slice at a time, each taken up by
// the server before the next; whenever the server ends a connection, it dials again. Keeps
// reading the server's log meanwhile so that a full pipe never holds the server up. Returns
// the number of connections it took.
int ThrowGarbage(PtyProcess& server, const std::string& host_port,
                 const std::function<std::string(int)>& opening) {
  constexpr std::size_t kSlice = 8 * 1024;  // bytes sent before waiting for the server
  std::mt19937 random(20240601);
  std::array<char, 64 * 1024> noise;
  for (char& c : noise) c = static_cast<char>(random());

  std::size_t sent = 0;
  int connections = 0;
  const auto deadline = Clock::now() + 60s;
  while (sent < kGarbageBytes && Clock::now() < deadline) {
    auto dialed = support::tcp::Dial(host_port);
    if (dialed.error) {
      ADD_FAILURE() << "dial " << host_port << ": " << dialed.error.Text();
      return connections;
    }
    const int fd = dialed.value.get();
    std::string slice = opening(++connections);
    bool open = true;
    while (open && sent < kGarbageBytes && Clock::now() < deadline) {
      const std::size_t at = random() % (noise.size() - kSlice);
      slice.append(noise.data() + at, std::min(kSlice, kGarbageBytes - sent));
      // The slice, then a pause in which the server reads it or sends us away.
      for (const auto until = Clock::now() + 100ms; open && Clock::now() < until;) {
        if (!slice.empty()) {
          const ssize_t n = ::send(fd, slice.data(), slice.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            sent += static_cast<std::size_t>(n);
            slice.erase(0, static_cast<std::size_t>(n));
            continue;
          }
          if (n < 0 && errno != EAGAIN && errno != EINTR) open = false;
        }
        pollfd p{fd, static_cast<short>(POLLIN | (slice.empty() ? 0 : POLLOUT)), 0};
        ::poll(&p, 1, 10);
        char answer[4096];
        ssize_t got;
        while ((got = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT)) > 0) {
        }
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) open = false;
        server.Stderr();
      }
      slice.clear();
    }
  }
  EXPECT_GE(sent, kGarbageBytes) << "not all thrown in time";
  return connections;
}

PtyProcess& Listening(PtyProcess& server, std::string_view line) {
  server.ReadStderrUntil(line);
  return server;
}

// Two players meet in the lobby and chat: the lobby serves.
void ExpectLobbyServes() {
  PtyProcess cy(Client());
  cy.Write("cy\n");
  cy.ReadUntil("Waiting for an exit message\n");
  PtyProcess dee(Client());
  dee.Write("dee\n");
  cy.ReadUntil("dee has connected\n");
  cy.Write("chat still here\n");
  dee.ReadUntil("cy : still here\n");
}

// Two players with the same game id are seated and sent states: the game server serves.
void ExpectGameServerServes(std::string_view game_id) {
  Connection ann = Dial("127.0.0.1:42069");
  Connection bob = Dial("127.0.0.1:42069");
  ASSERT_TRUE(ann.open() && bob.open());
  ASSERT_TRUE(ann.Write(std::string(game_id) + ":ann"));
  ASSERT_TRUE(bob.Write(std::string(game_id) + ":bob"));
  for (Connection* player : {&ann, &bob}) {
    player->ReadUntil(R"("FieldPath":"isPlayer1")");
    player->ReadUntil(R"("FieldPath":"All")");
  }
}

enum class Start { kFirstByte, kAfterOpening };

const char* NameOf(Start start) {
  return start == Start::kFirstByte ? "FromTheFirstByte" : "AfterAValidOpening";
}
void PrintTo(Start start, std::ostream* os) {
  *os << NameOf(start);
}
std::string StartName(const ::testing::TestParamInfo<Start>& info) {
  return NameOf(info.param);
}

class Garbage : public E2eTest, public ::testing::WithParamInterface<Start> {};

TEST_P(Garbage, AtTheLobbyPortLeavesItServing) {
  PtyProcess lobby(Server(QUARBEL_LOBBY_BIN));
  Listening(lobby, "msg=listening address=127.0.0.1:12345\n");
  const int connections = ThrowGarbage(lobby, "127.0.0.1:12345", [&](int n) {
    if (GetParam() == Start::kFirstByte) return std::string();
    const std::string name = "m" + std::to_string(n);
    return std::string(1, '\0') + R"({"name":")" + name + R"("})";
  });
  EXPECT_GE(connections, 1);
  ExpectLobbyServes();
}

TEST_P(Garbage, AtTheGamePortLeavesItServing) {
  PtyProcess game(Server(QUARBEL_GAME_BIN));
  Listening(game, "listening address=127.0.0.1:42069");
  ThrowGarbage(game, "127.0.0.1:42069", [&](int n) {
    if (GetParam() == Start::kFirstByte) return std::string();
    return "noise" + std::to_string(n) + ":m";
  });
  ExpectGameServerServes("g1");
}

INSTANTIATE_TEST_SUITE_P(, Garbage, ::testing::Values(Start::kFirstByte, Start::kAfterOpening),
                         StartName);

// The real servers with ann and bob in a game at ann's invitation.
class TwoInAGame : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();  // the processes start inside the private network
    Listening(lobby_.emplace(Server(QUARBEL_LOBBY_BIN)), "msg=listening address=127.0.0.1:12345\n");
    Listening(game_.emplace(Server(QUARBEL_GAME_BIN)), "listening address=127.0.0.1:42069");
    PtyProcess& ann = ann_.emplace(Client());
    PtyProcess& bob = bob_.emplace(Client());
    ann.Write("ann\n");
    ann.ReadUntil("Waiting for an exit message\n");
    bob.Write("bob\n");
    ann.ReadUntil("bob has connected\n");
    ann_cooked_ = ann.Termios();
    bob_cooked_ = bob.Termios();
    // Each answer waits for a later lobby message: a prompt is printed just before its
    // question is queued.
    ann.Write("invite bob\n");
    bob.ReadUntil("Type y to accept...\n");
    ann.Write("chat over to you\n");
    bob.ReadUntil("ann : over to you\n");
    bob.Write("y\n");
    ann.ReadUntil("Press Enter to connect to game...\n");
    PtyProcess witness(Client());
    witness.Write("carl\n");
    ann.ReadUntil("carl has connected\n");
    ann.Write("\n");
    for (PtyProcess* client : {&ann, &bob}) client->ReadUntil("Player 2 90 0\n");
  }

  std::optional<PtyProcess> lobby_;
  std::optional<PtyProcess> game_;
  std::optional<PtyProcess> ann_;
  std::optional<PtyProcess> bob_;
  termios ann_cooked_{};
  termios bob_cooked_{};
};

TEST_F(TwoInAGame, KillingOneClientEndsTheOthersGameAndTheServersGoOn) {
  bob_->Kill(SIGKILL);
  EXPECT_EQ(bob_->Wait(), ExitStatus::Signaled(SIGKILL));
  // Bob forfeits: the game server sends ann the last state and closes.
  EXPECT_EQ(ann_->Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(TermiosDifferences(ann_->Termios(), ann_cooked_), "");
  lobby_->ReadStderrUntil("msg=left name=bob ");
  ExpectLobbyServes();
  ExpectGameServerServes("g2");
}

TEST_F(TwoInAGame, KillingTheGameServerEndsBothGamesAndTheLobbyGoesOn) {
  game_->Kill(SIGKILL);
  EXPECT_EQ(ann_->Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(bob_->Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(TermiosDifferences(ann_->Termios(), ann_cooked_), "");
  EXPECT_EQ(TermiosDifferences(bob_->Termios(), bob_cooked_), "");
  ExpectLobbyServes();
}

}  // namespace
}  // namespace e2e
