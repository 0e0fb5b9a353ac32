// The game phase end to end: the real client under a pseudo-terminal, brought into a game by
// a test lobby, against a test game server.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "internal/pong/pong.hpp"
#include "tests/e2e/harness/harness.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

std::string Record(std::string_view path, std::string value) {
  return pong::Encode(pong::StateUpdate{std::string(path), std::move(value)}).value;
}

std::string Drawing(std::string_view p1, std::string_view p2) {
  return "\x1b"
         "cPlayer 1 "s +
         std::string(p1) + "\nPlayer 2 " + std::string(p2) + "\n";
}

// The lobby accepts ann's invitation to game g1. The interrupt that asks for Enter is queued
// after its text is shown; once a later message's text shows, it waits for the line.
void Accepted(e2e::PtyProcess& client, e2e::Connection& lobby_conn) {
  lobby_conn.ReadExactly(15);  // the Name message
  lobby_conn.Write("\x05{\"accepter\":\"bob\",\"game_id\":\"g1\"}");
  lobby_conn.Write("\x09{\"from\":\"carl\"}");
  client.ReadUntil("carl has connected");
}

// A client named ann in game g1, its terminal raw and its cursor hidden.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

struct Game {
  e2e::TestServer lobby{"127.0.0.1:12345"};
  e2e::TestServer server{"127.0.0.1:42069"};
  e2e::PtyProcess client{{.argv = {QUARBEL_CLIENT_BIN}, .echo = false, .stderr_to_pipe = true}};
  std::optional<e2e::Connection> lobby_conn;
  std::optional<e2e::Connection> game_conn;
  termios cooked{};  // the terminal as the shell left it
  std::string opening;
  std::string screen_before_game;

  Game() {
    client.ReadUntil("Please enter your username");
    cooked = client.Termios();
    client.Write("ann\n");
    lobby_conn = lobby.Accept();
    if (!lobby_conn) return;
    Accepted(client, *lobby_conn);
    client.Write("\n");
    game_conn = server.Accept();
    if (!game_conn) return;
    opening = game_conn->ReadExactly(6);
    screen_before_game = client.ReadUntil(kHideCursor);
  }

  // The screen through the drawing of the next update.
  std::string NextDrawing() {
    std::string drawing = client.ReadUntil("Player 2 ");
    return drawing + client.ReadUntil("\n");
  }
};

class GamePhase : public e2e::E2eTest {};

TEST_F(GamePhase, OpensTheGameThenDrawsEachRecord) {
  Game g;
  ASSERT_TRUE(g.game_conn);
  EXPECT_EQ(g.opening, "g1:ann");
  EXPECT_TRUE(g.screen_before_game.ends_with("Connecting to game g1\r\nConnected to game!\r\n"s +
                                             std::string(kHideCursor)))
      << e2e::Printable(g.screen_before_game);

  g.game_conn->Write(Record("Player1", R"({"Pos":{"X":-90,"Y":0}})"));
  EXPECT_EQ(g.NextDrawing(), Drawing("-90 0", "0 0"));
  // Two records in one write are both applied, each drawn.
  g.game_conn->Write(Record("Player2", R"({"Pos":{"X":90,"Y":12.5}})") +
                     Record("Ball", R"({"Pos":{"X":1000000,"Y":1}})"));
  EXPECT_EQ(g.NextDrawing() + g.NextDrawing(),
            Drawing("-90 0", "90 12.5") + Drawing("-90 0", "90 12.5"));
  g.game_conn->Write(Record("Player1", R"({"Pos":{"X":1000000,"Y":0.00001}})"));
  EXPECT_EQ(g.NextDrawing(), Drawing("1e+06 1e-05", "90 12.5"));
}

TEST_F(GamePhase, AnUnfinishedRecordDoesNotSwallowTheNextOne) {
  Game g;
  ASSERT_TRUE(g.game_conn);
  g.game_conn->Write(R"({"FieldPath":"Message")");
  std::this_thread::sleep_for(100ms);  // so that the record comes in a read of its own
  g.game_conn->Write(Record("Player1", R"({"Pos":{"X":-90,"Y":0}})"));
  // The unfinished read goes on alone, a record that does not decode; then the whole one.
  EXPECT_EQ(g.NextDrawing(), Drawing("0 0", "0 0"));
  EXPECT_EQ(g.NextDrawing(), Drawing("-90 0", "0 0"));
  g.client.ReadStderrUntil("error unmarshalling server json");
}

TEST_F(GamePhase, MoveSendsTheOwnPaddleRecord) {
  Game g;
  ASSERT_TRUE(g.game_conn);
  g.game_conn->Write(R"({"FieldPath":"isPlayer1","Value":"AQ=="})");
  EXPECT_EQ(g.NextDrawing(), Drawing("0 0", "0 0"));
  g.client.Write("w");
  EXPECT_EQ(g.game_conn->ReadExactly(58),
            R"({"FieldPath":"Player1.Pos","Value":"eyJYIjowLCJZIjoxfQ=="})");
  g.client.Write("\x1b[B");
  EXPECT_EQ(g.game_conn->ReadExactly(58),
            R"({"FieldPath":"Player1.Pos","Value":"eyJYIjowLCJZIjowfQ=="})");
}

TEST_F(GamePhase, QuitSendsTheConcessionThenGivesTheTerminalBack) {
  Game g;
  ASSERT_TRUE(g.game_conn);
  g.client.Write("q");
  EXPECT_EQ(g.client.Wait(), e2e::ExitStatus::Exited(0));
  // Read only after the exit: the record was on the wire before the process ended.
  EXPECT_EQ(g.game_conn->ReadToEnd(), R"({"FieldPath":"Winner","Value":"UGxheWVyMQ=="})");
  EXPECT_TRUE(g.client.Output().ends_with(kShowCursor));
  EXPECT_EQ(e2e::TermiosDifferences(g.client.Termios(), g.cooked), "");
}

TEST_F(GamePhase, ServerClosingEndsTheGame) {
  Game g;
  ASSERT_TRUE(g.game_conn);
  g.game_conn->Close();
  EXPECT_EQ(g.client.Wait(), e2e::ExitStatus::Exited(0));
  EXPECT_NE(g.client.Stderr().find(" DEBUG failed to read from game connection...\n"),
            std::string::npos)
      << g.client.Stderr();
  EXPECT_TRUE(g.client.Output().ends_with(kShowCursor));
  EXPECT_EQ(e2e::TermiosDifferences(g.client.Termios(), g.cooked), "");
}

TEST_F(GamePhase, LobbyLostDuringTheGameIsFatalWithTheTerminalGivenBack) {
  Game g;
  ASSERT_TRUE(g.lobby_conn && g.game_conn);
  g.lobby_conn->Close();
  EXPECT_EQ(g.client.Wait(), e2e::ExitStatus::Exited(2));
  EXPECT_TRUE(std::regex_search(
      g.client.Stderr(),
      std::regex(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} disconnected from lobby\n$)")))
      << g.client.Stderr();
  EXPECT_TRUE(g.client.Output().ends_with(kShowCursor));
  EXPECT_EQ(e2e::TermiosDifferences(g.client.Termios(), g.cooked), "");
}

TEST_F(GamePhase, TerminationSignalsGiveTheTerminalBackAndStillEndTheProcess) {
  if (kThreadSanitizer) {
    // Its runtime takes the signal and runs the handler only once the receiving thread leaves
    // an intercepted call; a thread parked in a read may never leave, and the client hangs.
    GTEST_SKIP() << "ThreadSanitizer defers asynchronous signal handlers";
  }
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Game g;
    ASSERT_TRUE(g.game_conn);
    g.client.Kill(sig);
    EXPECT_EQ(g.client.Wait(), e2e::ExitStatus::Signaled(sig));
    EXPECT_TRUE(g.client.Output().ends_with(kShowCursor));
    EXPECT_EQ(e2e::TermiosDifferences(g.client.Termios(), g.cooked), "");
  }
}

TEST_F(GamePhase, NoGameServerIsFatalWithTheDialError) {
  e2e::TestServer lobby("127.0.0.1:12345");
  e2e::PtyProcess client({.argv = {QUARBEL_CLIENT_BIN}, .echo = false, .stderr_to_pipe = true});
  client.ReadUntil("Please enter your username");
  const termios cooked = client.Termios();
  client.Write("ann\n");
  auto lobby_conn = lobby.Accept();
  ASSERT_TRUE(lobby_conn);
  Accepted(client, *lobby_conn);
  client.Write("\n");
  EXPECT_EQ(client.Wait(), e2e::ExitStatus::Exited(2));
  EXPECT_TRUE(std::regex_search(
      client.Stderr(), std::regex(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"
                                  R"(Failed to connect to game server\.\.\.)"
                                  R"(dial tcp 127\.0\.0\.1:42069: Connection refused\n$)")))
      << client.Stderr();
  EXPECT_TRUE(client.Output().ends_with("Connecting to game g1\r\n"))
      << e2e::Printable(client.Output());
  EXPECT_EQ(e2e::TermiosDifferences(client.Termios(), cooked), "");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file's text once it holds `text`; what it holds at the deadline otherwise.
std::string WaitForFileText(const std::string& path, std::string_view text) {
  const auto deadline = e2e::Clock::now() + e2e::kWait;
  std::string now;
  while ((now = FileText(path)).find(text) == std::string::npos && e2e::Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return now;
}

TEST_F(GamePhase, OutputNotATerminalSkipsTheGame) {
  const std::string out_path = ::testing::TempDir() + "game_e2e_stdout";
  e2e::TestServer lobby("127.0.0.1:12345");
  e2e::TestServer server("127.0.0.1:42069");
  e2e::PtyProcess client({.argv = {QUARBEL_CLIENT_BIN}, .stdout_path = out_path});
  client.Write("ann\n");
  auto lobby_conn = lobby.Accept();
  ASSERT_TRUE(lobby_conn);
  lobby_conn->ReadExactly(15);
  lobby_conn->Write("\x05{\"accepter\":\"bob\",\"game_id\":\"g1\"}");
  lobby_conn->Write("\x09{\"from\":\"carl\"}");
  WaitForFileText(out_path, "carl has connected");
  client.Write("\n");
  auto game_conn = server.Accept();
  ASSERT_TRUE(game_conn);
  EXPECT_EQ(game_conn->ReadExactly(6), "g1:ann");
  EXPECT_EQ(client.Wait(), e2e::ExitStatus::Exited(0));
  const std::string out = FileText(out_path);
  EXPECT_TRUE(out.ends_with("Connected to game!\nFailed to make terminal raw\n")) << out;
}

// A game server that accepts and never reads, with a small receive window so the client's
// writes soon block.
class StalledServer {
 public:
  StalledServer() {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 2048, on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(42069);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_.get(), 1), 0);
  }
  bool Accept() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(e2e::kWait.count())) != 1) return false;
    conn_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return static_cast<bool>(conn_);
  }

 private:
  support::UniqueFd listener_, conn_;
};

TEST_F(GamePhase, QuitEndsTheGameSoonEvenWhenTheServerStopsReading) {
#ifndef QUARBEL_E2E_SHARED_NETWORK
  // Only this test's own network: small send buffers, so the connection fills after a few
  // hundred moves rather than tens of thousands.
  std::ofstream("/proc/sys/net/ipv4/tcp_wmem") << "4096 16384 16384";
#endif
  e2e::TestServer lobby("127.0.0.1:12345");
  StalledServer server;
  e2e::PtyProcess client({.argv = {QUARBEL_CLIENT_BIN}, .echo = false, .stderr_to_pipe = true});
  client.Write("ann\n");
  auto lobby_conn = lobby.Accept();
  ASSERT_TRUE(lobby_conn);
  Accepted(client, *lobby_conn);
  client.Write("\n");
  ASSERT_TRUE(server.Accept());
  client.ReadUntil(kHideCursor);

  // The client's end of the terminal, to see when it has read what was typed.
  const support::UniqueFd slave(::open(ptsname(client.master()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(slave);
  auto typed_ahead = [&] {
    int pending = 0;
    ::ioctl(slave.get(), FIONREAD, &pending);
    return pending;
  };
  // Moves, each once the one before has been read, until the connection is full and the
  // client starts dropping them.
  const auto deadline = e2e::Clock::now() + 60s;
  while (client.Stderr().find("movement update dropped") == std::string::npos) {
    ASSERT_LT(e2e::Clock::now(), deadline) << "the connection never filled";
    client.Write("www");
    do {
      std::this_thread::sleep_for(1ms);  // the pty hands typed bytes on a moment later
    } while (typed_ahead() > 0 && e2e::Clock::now() < deadline);
  }
  // Then until the moves typed ahead are used up, each dropped after its bound, so that "q"
  // is read as soon as it is pressed.
  for (auto idle_since = e2e::Clock::now(); e2e::Clock::now() - idle_since < 300ms;) {
    ASSERT_LT(e2e::Clock::now(), deadline) << "typed-ahead moves never used up";
    if (typed_ahead() > 0) idle_since = e2e::Clock::now();
    std::this_thread::sleep_for(1ms);
  }
  const auto pressed = e2e::Clock::now();
  client.Write("q");
  EXPECT_EQ(client.Wait(5s), e2e::ExitStatus::Exited(0));
  EXPECT_LT(e2e::Clock::now() - pressed, 3s);
  EXPECT_TRUE(client.Output().ends_with(kShowCursor));
}

}  // namespace
