// The game phase end to end: the real client under a pseudo-terminal, brought into a game by
// a test lobby, against a test game server.

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "internal/pong/pong.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/sanitizers.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

using e2e::kHideCursor;
using e2e::kShowCursor;

std::string Record(std::string_view path, std::string value) {
  return pong::Encode(pong::StateUpdate{std::string(path), std::move(value)}).value;
}

std::string Drawing(std::string_view p1, std::string_view p2) {
  return "\x1b"
         "cPlayer 1 "s +
         std::string(p1) + "\nPlayer 2 " + std::string(p2) + "\n";
}

// A client named ann in game g1, its terminal raw and its cursor hidden.
struct Game {
  e2e::TestServer lobby{"127.0.0.1:12345"};
  e2e::TestServer server{"127.0.0.1:42069"};
  e2e::PtyProcess client{{.argv = {QUARBEL_CLIENT_BIN}, .echo = false, .stderr_to_pipe = true}};
  std::optional<e2e::Connection> lobby_conn;
  std::optional<e2e::Connection> game_conn;
  termios cooked{};  // the terminal as the shell left it

  Game() {
    lobby_conn = e2e::JoinLobby(client, lobby, "ann");
    cooked = client.Termios();
    if (!lobby_conn) return;
    e2e::InvitationAccepted(client, *lobby_conn);
    client.Write("\n");
    game_conn = e2e::GameOpened(client, server, "g1:ann");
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
  const std::string& screen = g.client.Output();
  EXPECT_TRUE(screen.ends_with("Connecting to game g1\r\nConnected to game!\r\n"s +
                               std::string(kHideCursor)))
      << e2e::Printable(screen);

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

TEST_F(GamePhase, AReadThatIsAWholeRecordIsOneWhateverCameBefore) {
  Game g;
  ASSERT_TRUE(g.game_conn);
  const std::string at_50_1 = R"({"FieldPath":"Player1","Value":"eyJQb3MiOnsiWCI6NTAsIlkiOjF9fQ==")"
                              "}";
  for (const std::string unfinished :
       {"\"", "\"abc", "[", "{\"k\":", "{\"FieldPath\":", "{\"a\":{\"b\":"}) {
    SCOPED_TRACE(unfinished);
    g.game_conn->Write(Record("Player1", R"({"Pos":{"X":-90,"Y":0}})"));
    EXPECT_EQ(g.NextDrawing(), Drawing("-90 0", "0 0"));
    g.game_conn->Write(unfinished);
    std::this_thread::sleep_for(100ms);  // so that the record comes in a read of its own
    g.game_conn->Write(at_50_1);
    // The unfinished read goes on alone, a record that does not decode; then the whole one.
    EXPECT_EQ(g.NextDrawing(), Drawing("-90 0", "0 0"));
    EXPECT_EQ(g.NextDrawing(), Drawing("50 1", "0 0"));
  }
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

TEST_F(GamePhase, TerminationSignalsGiveTheTerminalBackAndStillEndTheProcess) {
  if (e2e::kThreadSanitizer) {
    // Its runtime takes the signal and runs the handler only once the receiving thread leaves
    // an intercepted call; a thread parked in a read may never leave, and the client hangs.
    GTEST_SKIP() << "ThreadSanitizer defers asynchronous signal handlers";
  }
  // SIGQUIT would leave a core file behind.
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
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
  auto lobby_conn = e2e::JoinLobby(client, lobby, "ann");
  const termios cooked = client.Termios();
  ASSERT_TRUE(lobby_conn);
  e2e::InvitationAccepted(client, *lobby_conn);
  client.Write("\n");
  EXPECT_EQ(client.Wait(), e2e::ExitStatus::Exited(2));
  // The lobby writer's last debug line may come after, as it ends at the same time.
  EXPECT_TRUE(std::regex_search(
      client.Stderr(), std::regex(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"
                                  R"(Failed to connect to game server\.\.\.)"
                                  R"(dial tcp 127\.0\.0\.1:42069: Connection refused\n)"
                                  R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} DEBUG [^\n]*\n)*$)")))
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

}  // namespace
