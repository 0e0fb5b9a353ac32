// quarbel-board end to end: the real program under a pseudo-terminal whose output goes through
// a terminal emulator, against test servers; the tests read the screen a person would see.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <thread>

#include "internal/board/board_model.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"
#include "internal/pong/pong.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/vterm_screen.hpp"

namespace {

using namespace std::chrono_literals;
using e2e::VtermScreen;

// Builds one record of the game connection, in either direction: a path and its value. The caller
// encodes the value first, since some paths carry plain text or a single byte instead of an
// encoded structure.
std::string Record(std::string_view path, std::string value) {
  return pong::Encode(pong::StateUpdate{std::string(path), std::move(value)}).value;
}

// Sets only the position; the ball's other fields keep their defaults.
std::string BallRecord(float x, float y) {
  pong::Ball ball;
  ball.Pos = {x, y};
  return Record("Ball", pong::Encode(ball).value);
}

std::string Score(int p1, int p2) {
  return Record("Score", pong::Encode(pong::ScoreTable{{"Player1", p1}, {"Player2", p2}}).value);
}

// The JSON is put together by hand and the names go in unescaped, so they must hold no quote or
// backslash.
std::string Names(std::string_view p1, std::string_view p2) {
  return Record(
      "Names", "{\"Player1\":\"" + std::string(p1) + "\",\"Player2\":\"" + std::string(p2) + "\"}");
}

// The opening state has both paddles at mid-height, at x -90 and 90, which is where the spectator
// test looks for them.
std::string WholeState() {
  pong::GameState state;
  state.Player1.Pos = {-90, 0};
  state.Player1.Size = {2, 10};
  state.Player2.Pos = {90, 0};
  state.Player2.Size = {2, 10};
  return Record("All", pong::Encode(state).value);
}

// The compiler cannot check that type fits the record, as it is a plain int. One structure may go
// under several types: CurrentlyConnectedData is sent as CurrentlyConnected, InMatch and
// BackInLobby.
template <class T>
std::string Lobby(const T& record, int type) {
  return lobby::Marshal(record, type).value;
}

// The cell of field coordinate (x, y) on a terminal of rows x cols, as a person reads the
// game screen: the field fills all but the last two rows, inside a one-cell border.
std::pair<int, int> CellOf(float x, float y, int rows, int cols) {
  // On 24 x 80 the field is 20 rows by 78 columns. The centre (0, 0) gives row 1 + lround(9.5) =
  // 11 and column 1 + lround(38.5) = 40, counted from 0. Row numbers grow downwards while y grows
  // upwards, hence 50 - y.
  const int width = cols - 2, height = rows - 4;
  return {1 + static_cast<int>(std::lround((50.0 - y) / 100 * (height - 1))),
          1 + static_cast<int>(std::lround((x + 100.0) / 200 * (width - 1)))};
}

class BoardTest : public e2e::E2eTest {
 protected:
  // The environment is set before a test starts its board, because a child process gets its
  // environment when it starts.
  void SetUp() override {
    E2eTest::SetUp();
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The attributes a shell leaves on a terminal, as the harness opens every one.
    e2e::PtyProcess reference({.argv = {"/bin/sleep", "5"}});
    // Read while sleep still holds the terminal; sleep does not change the attributes, so these
    // are the ones the terminal was opened with.
    cooked_ = reference.Termios();
  }

  // The cell is worked out once, from the screen size at the call, so a Resize has to come before
  // it. The wait allows for the time the board takes to draw.
  bool ShowsBallAt(VtermScreen& screen, float x, float y) {
    const auto cell = CellOf(x, y, screen.rows(), screen.cols());
    return screen.WaitFor([&](const VtermScreen& s) { return s.Find("●") == cell; });
  }

  void ExpectTerminalAsBefore(e2e::PtyProcess& board) {
    EXPECT_EQ(e2e::TermiosDifferences(board.Termios(), cooked_), "");
  }

  termios cooked_{};
};

// A spectator of game g1 on a test game server that has sent the opening records.
struct Watching {
  // The order of these members matters, as they are initialised from top to bottom: the server
  // must listen before the board dials it, the screen needs the board, and Accept needs the
  // board's connection.
  e2e::TestServer game{"127.0.0.1:42069"};
  e2e::PtyProcess board{{.argv = {QUARBEL_BOARD_BIN, "--watch", "g1"}}};
  VtermScreen screen{board};
  std::optional<e2e::Connection> conn = game.Accept();

  Watching() {
    // A constructor cannot hold a fatal assertion, so a failed accept leaves conn empty and the
    // tests assert on it before they go on.
    if (!conn) return;
    EXPECT_EQ(conn->ReadExactly(9), "g1::watch");
    conn->Write(WholeState());
    conn->Write(Names("ann", "bob"));
  }
};

TEST_F(BoardTest, SpectatorSeesTheBallNamesAndScore) {
  Watching w;
  ASSERT_TRUE(w.conn);
  ASSERT_TRUE(w.screen.WaitForText("ann 0"));
  EXPECT_TRUE(w.screen.Contains("0 bob"));
  EXPECT_TRUE(w.screen.Contains("watching"));
  // The points cover the centre, the top left corner and rounding: (99, -49) falls on row 20,
  // column 78, the same last cell as the corner (100, -50).
  for (auto [x, y] : {std::pair{0.f, 0.f}, {-100.f, 50.f}, {50.f, -25.f}, {99.f, -49.f}}) {
    w.conn->Write(BallRecord(x, y));
    EXPECT_TRUE(ShowsBallAt(w.screen, x, y)) << x << "," << y;
  }
  // Two records in one write may reach the board in a single read, so it has to tell them apart by
  // itself.
  w.conn->Write(Score(2, 1) + Record("Message", "Player1 scores"));
  EXPECT_TRUE(w.screen.WaitForText("ann 2"));
  EXPECT_TRUE(w.screen.WaitForText("Player1 scores"));
  EXPECT_TRUE(w.screen.Contains("1 bob"));
  // Both paddles in their columns, neither marked as one's own.
  for (float x : {-90.f, 90.f}) {
    // At 24 x 80 the paddle centres fall on row 11, in columns 5 and 74.
    const auto [row, col] = CellOf(x, 0, 24, 80);
    EXPECT_EQ(w.screen.At(row, col), "▒") << x;
  }
  EXPECT_EQ(w.screen.Find("█"), std::nullopt);
}

TEST_F(BoardTest, ResizeRedrawsAtTheNewSize) {
  Watching w;
  ASSERT_TRUE(w.conn);
  // The bottom right corner depends on both dimensions: it is cell (20, 78) at 24 x 80 and (36,
  // 118) at 40 x 120, where the lower border is row 37.
  w.conn->Write(BallRecord(100, -50));
  ASSERT_TRUE(ShowsBallAt(w.screen, 100, -50));
  w.screen.Resize(40, 120);
  EXPECT_TRUE(w.screen.WaitFor([](const VtermScreen& s) { return s.Row(37).starts_with("└"); }));
  EXPECT_TRUE(ShowsBallAt(w.screen, 100, -50));
  w.screen.Resize(10, 20);
  EXPECT_TRUE(w.screen.WaitForText("terminal too small"));
  // No record is sent after the first ball, so the field that returns here must be drawn from
  // state the board kept while the terminal was too small.
  w.screen.Resize(24, 80);
  EXPECT_TRUE(ShowsBallAt(w.screen, 100, -50));
}

// A match that does not run draws no field: the refusal is printed, and the status is 1.
TEST_F(BoardTest, WatchingAMatchThatDoesNotRunPrintsTheRefusal) {
  e2e::TestServer game("127.0.0.1:42069");
  e2e::PtyProcess board({.argv = {QUARBEL_BOARD_BIN, "--watch", "nope"}});
  VtermScreen screen(board);
  auto conn = game.Accept();
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->ReadExactly(11), "nope::watch");
  conn->Write(Record("Message", "no match is running for that game id"));
  conn->Close();
  EXPECT_EQ(board.Wait(), e2e::ExitStatus::Exited(1));
  EXPECT_NE(board.Output().find("quarbel-board: no match is running for that game id"),
            std::string::npos);
  EXPECT_EQ(board.Output().find("┌"), std::string::npos) << "a field was drawn";
  ExpectTerminalAsBefore(board);
}

// ann joins a test lobby, accepts bob's invitation, plays, wins, and is back in the lobby.
TEST_F(BoardTest, InvitedPlayerPlaysSeesTheResultAndIsBackInTheLobby) {
  e2e::TestServer lobby("127.0.0.1:12345");
  e2e::TestServer game("127.0.0.1:42069");
  e2e::PtyProcess board({.argv = {QUARBEL_BOARD_BIN, "--name", "ann"}});
  VtermScreen screen(board);
  auto lobby_conn = lobby.Accept();
  ASSERT_TRUE(lobby_conn);
  // One zero byte and 14 characters of JSON make 15. The explicit length is needed because the
  // literal begins with a NUL.
  EXPECT_EQ(lobby_conn->ReadExactly(15), std::string("\0{\"name\":\"ann\"}", 15));
  lobby_conn->Write(
      Lobby(lobby::CurrentlyConnectedData{{"ann", "bob", "cy"}}, lobby::CurrentlyConnected));
  lobby_conn->Write(Lobby(lobby::CurrentlyConnectedData{{"bob", "cy"}}, lobby::InMatch));
  ASSERT_TRUE(screen.WaitForText("* cy"));
  EXPECT_TRUE(screen.Contains("* bob"));
  // Takes bob's mark off again: his line changes from "* bob" to "  bob", which is checked once
  // the invitation shows.
  lobby_conn->Write(Lobby(lobby::CurrentlyConnectedData{{"bob"}}, lobby::BackInLobby));
  lobby_conn->Write(Lobby(lobby::InviteData{"bob", "ann"}, lobby::Invite));
  ASSERT_TRUE(screen.WaitForText("Play bob? y accepts, n declines"));
  EXPECT_TRUE(screen.Contains("  bob"));
  board.Write("y");
  // ReadUntil stops at the first closing brace, so this way of reading suits only records with no
  // brace before their end.
  EXPECT_EQ(lobby_conn->ReadUntil("}"), Lobby(lobby::AcceptData{"ann", "bob"}, lobby::Accept));
  lobby_conn->Write(Lobby(lobby::StartGameData{"ann", "g1"}, lobby::StartGame));

  auto game_conn = game.Accept();
  ASSERT_TRUE(game_conn);
  EXPECT_EQ(game_conn->ReadExactly(6), "g1:ann");
  // A zero byte here puts ann in the second seat. That is why Names lists her second and why her
  // key press is expected under Player2.Pos.
  game_conn->Write(Record("isPlayer1", std::string("\0", 1)));
  game_conn->Write(Names("bob", "ann"));
  game_conn->Write(WholeState());
  ASSERT_TRUE(screen.WaitForText("ann (you)"));
  EXPECT_TRUE(screen.Contains("w/s or up/down move"));
  board.Write("w");
  EXPECT_EQ(game_conn->ReadUntil("}"),
            Record("Player2.Pos", pong::Encode(pong::Vector{0, 1}).value));
  // The table is in seat order, 3 for bob and 5 for ann, while the result line puts the winner's
  // points first: "ann wins 5-3".
  game_conn->Write(Score(3, 5));
  game_conn->Write(Record("Winner", "Player2"));
  game_conn->Close();
  ASSERT_TRUE(screen.WaitForText("ann wins 5-3"));

  // Back in the lobby on the same connection, which hears that ann is back, with the result in
  // the log; the lobby's line of it comes there too.
  EXPECT_TRUE(screen.WaitFor([](const VtermScreen& s) { return !s.Contains("ann (you)"); }, 7s));
  EXPECT_EQ(lobby_conn->ReadExactly(15), std::string("\0{\"name\":\"ann\"}", 15));
  lobby_conn->Write(Lobby(lobby::ChatData{"lobby", "ann beat bob 5-3 (unrated)"}, lobby::Chat));
  EXPECT_TRUE(screen.WaitForText("lobby : ann beat bob 5-3 (unrated)"));
  EXPECT_TRUE(screen.Contains("ann wins 5-3"));
  board.Write("quit\r");
  EXPECT_EQ(board.Wait(), e2e::ExitStatus::Exited(0));
  ExpectTerminalAsBefore(board);
}

TEST_F(BoardTest, InviterStartsWithEnterAndConcedesWithQ) {
  e2e::TestServer lobby("127.0.0.1:12345");
  e2e::TestServer game("127.0.0.1:42069");
  e2e::PtyProcess board({.argv = {QUARBEL_BOARD_BIN, "--name", "ann"}});
  VtermScreen screen(board);
  auto lobby_conn = lobby.Accept();
  ASSERT_TRUE(lobby_conn);
  // Takes the join record off the connection, so that the next ReadUntil begins at the invitation.
  lobby_conn->ReadExactly(15);
  lobby_conn->Write(
      Lobby(lobby::CurrentlyConnectedData{{"ann", "bob"}}, lobby::CurrentlyConnected));
  ASSERT_TRUE(screen.WaitForText("  bob"));
  board.Write("invite bob\r");
  EXPECT_EQ(lobby_conn->ReadUntil("}"), Lobby(lobby::InviteData{"ann", "bob"}, lobby::Invite));
  lobby_conn->Write(Lobby(lobby::AcceptedData{"bob", "g2"}, lobby::Accepted));
  ASSERT_TRUE(screen.WaitForText("Press Enter"));
  board.Write("\r");
  EXPECT_EQ(lobby_conn->ReadUntil("}"), Lobby(lobby::StartGameData{"", "g2"}, lobby::StartGame));
  auto game_conn = game.Accept();
  ASSERT_TRUE(game_conn);
  EXPECT_EQ(game_conn->ReadExactly(6), "g2:ann");
  // The byte 1 gives ann the first seat, so conceding must name Player2 as the winner.
  game_conn->Write(Record("isPlayer1", std::string("\1", 1)));
  game_conn->Write(WholeState());
  ASSERT_TRUE(screen.WaitForText("(you)"));
  board.Write("q");
  // The board itself reports the concession, as a Winner record for the other seat.
  EXPECT_EQ(game_conn->ReadUntil("}"), Record("Winner", "Player2"));
  EXPECT_EQ(lobby_conn->ReadExactly(15), std::string("\0{\"name\":\"ann\"}", 15));
  EXPECT_TRUE(screen.WaitForText("You conceded the game"));
  // A key that closely follows the game's last one still counts as the game's, so the n must wait
  // to reach the lobby's input line.
  std::this_thread::sleep_for(board::kKeysQuiet);
  board.Write("n");  // no invitation waits: just a letter on the input line
  EXPECT_TRUE(screen.WaitForText("> n"));
}

TEST_F(BoardTest, DeclinesWithN) {
  e2e::TestServer lobby("127.0.0.1:12345");
  e2e::PtyProcess board({.argv = {QUARBEL_BOARD_BIN, "--name", "ann"}});
  VtermScreen screen(board);
  auto conn = lobby.Accept();
  ASSERT_TRUE(conn);
  conn->ReadExactly(15);
  conn->Write(Lobby(lobby::CurrentlyConnectedData{{"ann"}}, lobby::CurrentlyConnected));
  // The inviter's name holds a clear-screen sequence. The question must show it escaped, but the
  // reply must carry the raw bytes, because that is the name the lobby knows.
  conn->Write(Lobby(lobby::InviteData{"b\x1b[2Jb", "ann"}, lobby::Invite));
  ASSERT_TRUE(screen.WaitForText("Play b\\x1b[2Jb? y accepts, n declines"));
  board.Write("n");
  EXPECT_EQ(conn->ReadUntil("}"), Lobby(lobby::DeclineData{"ann", "b\x1b[2Jb"}, lobby::Decline));
}

// A chat line of wide characters takes two columns for each: it is wrapped so that it stays in
// the chat pane, and the players beside it stay in view.
TEST_F(BoardTest, WideTextWrapsInsideTheChatPane) {
  e2e::TestServer lobby("127.0.0.1:12345");
  e2e::PtyProcess board({.argv = {QUARBEL_BOARD_BIN, "--name", "ann"}});
  VtermScreen screen(board);
  auto conn = lobby.Accept();
  ASSERT_TRUE(conn);
  conn->ReadExactly(15);
  conn->Write(Lobby(lobby::CurrentlyConnectedData{{"ann", "zed"}}, lobby::CurrentlyConnected));
  ASSERT_TRUE(screen.WaitForText("zed"));
  // The column of this z is taken as the left edge of the names in the players' pane; the last
  // loop searches from there to the right.
  const auto zed = screen.Find("z");
  ASSERT_TRUE(zed);
  std::string wide;
  // Sixty characters need 120 columns, more than the whole 80-column terminal, so the line has to
  // wrap.
  for (int i = 0; i < 60; ++i) wide += "\xe6\x9d\x8e";  // 李, two columns each
  conn->Write(Lobby(lobby::ChatData{"bob", wide}, lobby::Chat));
  // Every 李 comes on the screen, none cut off at the pane's edge.
  const auto shown = [](const VtermScreen& s) {
    int n = 0;
    for (int row = 0; row < s.rows(); ++row) {
      for (int col = 0; col < s.cols(); ++col) n += s.At(row, col) == "\xe6\x9d\x8e";
    }
    return n;
  };
  EXPECT_TRUE(screen.WaitFor([&](const VtermScreen& s) { return shown(s) == 60; }));
  EXPECT_TRUE(screen.Row(zed->first).find("zed") != std::string::npos) << screen.Text();
  for (int row = 0; row < screen.rows(); ++row) {
    for (int col = zed->second; col < screen.cols(); ++col) {
      EXPECT_NE(screen.At(row, col), "\xe6\x9d\x8e") << "in the players' pane\n" << screen.Text();
    }
  }
}

// Every way out leaves the terminal's attributes as they were.
TEST_F(BoardTest, TerminalIsGivenBackOnEveryWayOut) {
  // One way for the board to end. Each row uses just one of signal, typed and lobby_vanishes, and
  // leaves the others at 0, empty or false.
  struct Case {
    const char* name;
    int signal;         // 0: no signal
    const char* typed;  // typed in the lobby
    bool lobby_vanishes;
    e2e::ExitStatus want;
  };
  const Case cases[] = {
      {"quit", 0, "quit\r", false, e2e::ExitStatus::Exited(0)},
      {"SIGTERM", SIGTERM, "", false, e2e::ExitStatus::Signaled(SIGTERM)},
      {"SIGHUP", SIGHUP, "", false, e2e::ExitStatus::Signaled(SIGHUP)},
      {"SIGINT", SIGINT, "", false, e2e::ExitStatus::Signaled(SIGINT)},
      {"SIGQUIT", SIGQUIT, "", false, e2e::ExitStatus::Signaled(SIGQUIT)},
      {"Ctrl-C", 0, "\x03", false, e2e::ExitStatus::Signaled(SIGINT)},
      {"lobby vanishes", 0, "", true, e2e::ExitStatus::Exited(2)},
  };
  // SIGQUIT would leave a core file behind.
  const rlimit no_core{0, 0};
  // Set in the test process, because child processes inherit resource limits.
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  for (const Case& c : cases) {
    // Server, board and screen are new for each case and go at the end of the loop body, which
    // frees the port for the next case.
    e2e::TestServer lobby("127.0.0.1:12345");
    e2e::PtyProcess board({.argv = {QUARBEL_BOARD_BIN, "--name", "ann"}, .stderr_to_pipe = true});
    VtermScreen screen(board);
    auto conn = lobby.Accept();
    ASSERT_TRUE(conn) << c.name;
    conn->ReadExactly(15);
    conn->Write(Lobby(lobby::CurrentlyConnectedData{{"ann"}}, lobby::CurrentlyConnected));
    // Waiting for the lobby screen makes sure the board has taken over the terminal before it is
    // told to end; otherwise there would be nothing to give back.
    ASSERT_TRUE(screen.WaitForText("Players")) << c.name;
    if (c.signal != 0) board.Kill(c.signal);
    if (*c.typed != '\0') board.Write(c.typed);
    if (c.lobby_vanishes) conn->Close();
    EXPECT_EQ(board.Wait(), c.want) << c.name;
    ExpectTerminalAsBefore(board);
    // The board has exited and draws nothing more, so one update replaces a wait.
    screen.Update();
    EXPECT_FALSE(screen.Contains("Players")) << c.name << ": still on the board's screen";
    if (c.lobby_vanishes) {
      EXPECT_NE(board.Stderr().find("quarbel-board: the lobby closed the connection"),
                std::string::npos)
          << board.Stderr();
    }
  }
}

TEST_F(BoardTest, BadFlagsAndUnreachableServers) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The first four cases fail on their arguments. The last two need ports 12345 and 42069 to have
  // no listener, so this test starts no server.
  const Case cases[] = {
      {{"--nope"}, "quarbel-board: unknown argument \"--nope\"; try --help\n"},
      {{"--lobby", "localhost"},
       "quarbel-board: bad --lobby \"localhost\": no port (want HOST:PORT); try --help\n"},
      {{"--game=1.2.3.4:99999"},
       "quarbel-board: bad --game \"1.2.3.4:99999\": the port is not a number from 1 to 65535; "
       "try --help\n"},
      {{"--name"}, "quarbel-board: --name needs NAME; try --help\n"},
      {{}, "quarbel-board: cannot reach the lobby: dial tcp 127.0.0.1:12345: Connection refused\n"},
      {{"--watch", "g1"},
       "quarbel-board: cannot reach the game server: dial tcp 127.0.0.1:42069: "
       "Connection refused\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{QUARBEL_BOARD_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::PtyProcess board({.argv = argv, .stderr_to_pipe = true});
    EXPECT_EQ(board.Wait(), e2e::ExitStatus::Exited(2)) << c.line;
    EXPECT_EQ(board.Stderr(), c.line);
    EXPECT_EQ(board.Output(), "") << c.line;  // the terminal was never touched
    ExpectTerminalAsBefore(board);
  }
}

}  // namespace
