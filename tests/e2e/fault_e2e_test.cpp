// Faults around the real client: its lobby or game server closing, resetting or going silent
// at each phase, a game server that stops reading, and standard input that ends or fails at
// each phase. After each the client ends as it must, or goes on serving the player, within its
// bound, and the terminal is as it found it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/pong/pong.hpp"
#include "tests/support/harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The longest "q" may take to end a game whatever the game connection does.
constexpr auto kQuitBound = 3s;

enum class Fault { kClose, kReset, kStall };

const char* NameOf(Fault fault) {
  switch (fault) {
    case Fault::kClose:
      return "Close";
    case Fault::kReset:
      return "Reset";
    case Fault::kStall:
      return "Stall";
  }
  return "Unknown";
}
void PrintTo(Fault fault, std::ostream* os) {
  *os << NameOf(fault);
}
std::string FaultName(const ::testing::TestParamInfo<Fault>& info) {
  return NameOf(info.param);
}

// The server's side of a fault; a stall keeps the connection open and says nothing.
void Inflict(std::optional<Connection>& conn, Fault fault) {
  if (fault == Fault::kClose) conn->Close();
  if (fault == Fault::kReset) conn->Reset();
}

// A TCP pair on the loopback: one end for the client's standard input, the other for the test,
// which types into it and can end it (FIN: the end of input) or break it (RST: a read error).
class StdinSocket {
 public:
  StdinSocket() {
    support::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      ADD_FAILURE() << "stdin socket: " << std::strerror(errno);
      return;
    }
    // Without close-on-exec: the client inherits this end.
    child_.reset(::socket(AF_INET, SOCK_STREAM, 0));
    if (::connect(child_.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0) {
      ADD_FAILURE() << "stdin socket: " << std::strerror(errno);
      return;
    }
    test_.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

  // The client's argv: a shell that puts the inherited end on standard input.
  std::vector<std::string> Argv() const {
    const std::string fd = std::to_string(child_.get());
    return {"/bin/sh", "-c", "exec \"$0\" <&" + fd + " " + fd + "<&-", QUARBEL_CLIENT_BIN};
  }
  // Once the client runs, only it may hold its end, or the end of input would not show.
  void Started() { child_.reset(); }

  void Type(std::string_view bytes) {
    EXPECT_EQ(::send(test_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void End() { ::shutdown(test_.get(), SHUT_WR); }
  void Break() {
    const linger abortive{1, 0};
    ::setsockopt(test_.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    test_.reset();
  }

 private:
  support::UniqueFd child_;
  support::UniqueFd test_;
};

// The real client named ann, with test servers in place of the lobby and the game server,
// led phase by phase. Standard input is the terminal, or a socket for the input faults.
class Ann {
 public:
  enum class Input { kTerminal, kSocket };
  explicit Ann(Input input = Input::kTerminal, Window window = Window::kSystem)
      : stdin_(input == Input::kSocket ? std::optional<StdinSocket>(std::in_place) : std::nullopt),
        client_({.argv = stdin_ ? stdin_->Argv() : std::vector<std::string>{QUARBEL_CLIENT_BIN},
                 .echo = false,
                 .map_newlines = false,
                 .stderr_to_pipe = true}) {
    game_.emplace("127.0.0.1:42069", window);
    if (stdin_) stdin_->Started();
    client_.ReadUntil("Please enter your username\n");
    cooked_ = client_.Termios();
  }

  PtyProcess& client() { return client_; }
  std::optional<Connection>& lobby() { return lobby_conn_; }
  std::optional<Connection>& game() { return game_conn_; }
  StdinSocket& input() { return *stdin_; }

  void Type(std::string_view bytes) {
    if (stdin_) {
      stdin_->Type(bytes);
    } else {
      client_.Write(bytes);
    }
  }

  // The name is typed; the lobby takes the connection and nothing else yet.
  void Dials() {
    Type("ann\n");
    lobby_conn_ = lobby_.Accept();
    ASSERT_TRUE(lobby_conn_);
  }
  // In the lobby, shown the players present.
  void Joins() {
    Dials();
    EXPECT_EQ(lobby_conn_->ReadExactly(15), "\0{\"name\":\"ann\"}"s);
    lobby_conn_->Write("\x0a{\"players\":[\"ann\"]}");
    client_.ReadUntil("Current Players\n[ann]\n");
  }
  // Invited by bob and accepted: the input task has ended and waits for the game.
  void AcceptsAnInvitation() {
    Joins();
    lobby_conn_->Write("\x02{\"from\":\"bob\",\"to\":\"ann\"}");
    client_.ReadUntil("Type y to accept...\n");
    // The question is queued only after its prompt is shown; a later message shows it is.
    lobby_conn_->Write("\x09{\"from\":\"carl\"}");
    client_.ReadUntil("carl has connected\n");
    Type("y\n");
    const std::string accept = "\x04{\"from\":\"ann\",\"to\":\"bob\"}";
    EXPECT_EQ(lobby_conn_->ReadExactly(accept.size()), accept);
    client_.ReadUntil("Waiting for the game to start...\n");
  }
  // The game server's side of her next game connection.
  std::optional<Connection> AcceptGame() { return game_->Accept(); }
  // Connected to game g1, before its first record.
  void EntersGame() {
    game_conn_ = GameOpened(client_, *game_, "g1:ann");
    ASSERT_TRUE(game_conn_);
  }
  // Her invitation accepted and confirmed with Enter: she dials game g1.
  void StartsHerGame() {
    Joins();
    InvitationAccepted(client_, *lobby_conn_);
    Type("\n");
    lobby_conn_->ReadUntil("\"game_id\":\"g1\"}");
  }
  // In game g1, her terminal raw, the first state drawn.
  void PlaysHerGame() {
    StartsHerGame();
    EntersGame();
    ExpectsDrawing();
  }
  void ExpectsDrawing() {
    game_conn_->Write(R"({"FieldPath":"isPlayer1","Value":"AQ=="})");
    client_.ReadUntil(
        "\x1b"
        "cPlayer 1 0 0\nPlayer 2 0 0\n");
  }

  // A fatal stop: its message, the status, the terminal as before.
  void ExpectsFatalStop(std::string_view message) {
    client_.ReadStderrUntil(message);
    EXPECT_EQ(client_.Wait(), ExitStatus::Exited(2));
    ExpectsTerminalAsBefore();
  }
  void ExpectsToEnd(ExitStatus status) {
    EXPECT_EQ(client_.Wait(), status);
    ExpectsTerminalAsBefore();
  }
  // Left the game: the cursor shown again after it was hidden, last of all, the terminal
  // restored.
  void ExpectsWayOut(ExitStatus status) {
    ExpectsToEnd(status);
    const std::string& out = client_.Output();
    EXPECT_NE(out.find(kHideCursor), std::string::npos) << Printable(out);
    EXPECT_TRUE(out.ends_with(kShowCursor)) << Printable(out);
  }
  // The last line on standard error is `message` (a regular expression) after the local time.
  void ExpectsLastLogLine(std::string_view message) {
    EXPECT_TRUE(std::regex_search(
        client_.Stderr(),
        std::regex(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )" + std::string(message) + "\n$")))
        << Printable(client_.Stderr());
  }
  void ExpectsStillRunning() {
    std::this_thread::sleep_for(300ms);
    siginfo_t info{};
    ::waitid(P_PID, client_.pid(), &info, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_EQ(info.si_pid, 0) << "the client ended: " << Printable(client_.Stderr());
  }
  void ExpectsTerminalAsBefore() { EXPECT_EQ(TermiosDifferences(client_.Termios(), cooked_), ""); }

 private:
  TestServer lobby_{"127.0.0.1:12345"};
  std::optional<StdinSocket> stdin_;
  PtyProcess client_;
  std::optional<TestServer> game_;
  termios cooked_{};
  std::optional<Connection> lobby_conn_;
  std::optional<Connection> game_conn_;
};

class ServerFault : public E2eTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(ServerFault, LobbyBeforeTheNameIsRead) {
  Ann ann;
  ann.Dials();
  Inflict(ann.lobby(), GetParam());
  if (GetParam() == Fault::kStall) {
    ann.ExpectsStillRunning();
    ann.Type("q\n");
    return ann.ExpectsToEnd(ExitStatus::Exited(0));
  }
  // The name may or may not have left before the connection went; a reset may even reach the
  // client before its connect has returned, which then fails.
  ann.ExpectsToEnd(ExitStatus::Exited(2));
  const std::string& why = ann.client().Stderr();
  const bool reset_while_connecting =
      GetParam() == Fault::kReset &&
      why.find("Sorry, failed to connect to server...") != std::string::npos;
  EXPECT_TRUE(why.find("disconnected from lobby") != std::string::npos ||
              why.find("Sorry, could not communicate with server...") != std::string::npos ||
              reset_while_connecting)
      << Printable(why);
}

TEST_P(ServerFault, LobbyInTheLobby) {
  Ann ann;
  ann.Joins();
  Inflict(ann.lobby(), GetParam());
  if (GetParam() == Fault::kStall) {
    // The player goes on: lines are still sent, and quitting needs no answer.
    ann.Type("chat hello\n");
    const std::string chat = "\x01{\"from\":\"ann\",\"message\":\"hello\"}";
    EXPECT_EQ(ann.lobby()->ReadExactly(chat.size()), chat);
    ann.Type("q\n");
    return ann.ExpectsToEnd(ExitStatus::Exited(0));
  }
  ann.ExpectsFatalStop("disconnected from lobby");
  ann.ExpectsLastLogLine("disconnected from lobby");
}

TEST_P(ServerFault, LobbyAfterTheInvitationIsAccepted) {
  Ann ann;
  ann.AcceptsAnInvitation();
  Inflict(ann.lobby(), GetParam());
  if (GetParam() != Fault::kStall) return ann.ExpectsFatalStop("disconnected from lobby");
  // Waiting for the game to start: a stalled lobby says nothing, so only the wait's own time
  // limit, or a signal, ends it.
  ann.ExpectsStillRunning();
  ann.client().Kill(SIGTERM);
  ann.ExpectsToEnd(ExitStatus::Signaled(SIGTERM));
}

TEST_P(ServerFault, LobbyDuringTheGame) {
  Ann ann;
  ann.PlaysHerGame();
  Inflict(ann.lobby(), GetParam());
  if (GetParam() == Fault::kStall) {
    ann.Type("q");
    return ann.ExpectsWayOut(ExitStatus::Exited(0));
  }
  ann.client().ReadStderrUntil("disconnected from lobby");
  ann.ExpectsWayOut(ExitStatus::Exited(2));
  ann.ExpectsLastLogLine("disconnected from lobby");
}

TEST_P(ServerFault, GameRightAfterConnecting) {
  Ann ann;
  ann.StartsHerGame();
  std::optional<Connection> game = ann.AcceptGame();
  ASSERT_TRUE(game);
  Inflict(game, GetParam());
  if (GetParam() == Fault::kStall) {
    ann.client().ReadUntil(kHideCursor);
    ann.Type("q");
    EXPECT_EQ(game->ReadExactly(6), "g1:ann");
    return ann.ExpectsWayOut(ExitStatus::Exited(0));
  }
  // Either the opening text could not be written (a fatal stop before raw mode), or the game
  // began and its connection's end ended it.
  const std::optional<ExitStatus> status = ann.client().Wait();
  ann.ExpectsTerminalAsBefore();
  if (status == ExitStatus::Exited(2)) {
    EXPECT_NE(ann.client().Stderr().find("Failed to connect to game server..."), std::string::npos)
        << Printable(ann.client().Stderr());
  } else {
    EXPECT_EQ(status, ExitStatus::Exited(0));
    ann.ExpectsWayOut(ExitStatus::Exited(0));
  }
}

TEST_P(ServerFault, GameDuringTheGame) {
  Ann ann;
  ann.PlaysHerGame();
  Inflict(ann.game(), GetParam());
  if (GetParam() == Fault::kStall) {
    const auto pressed = Clock::now();
    ann.Type("q");
    ann.ExpectsWayOut(ExitStatus::Exited(0));
    EXPECT_LT(Clock::now() - pressed, kQuitBound);
    return;
  }
  ann.client().ReadStderrUntil(" DEBUG failed to read from game connection...\n");
  ann.ExpectsWayOut(ExitStatus::Exited(0));
}

INSTANTIATE_TEST_SUITE_P(, ServerFault,
                         ::testing::Values(Fault::kClose, Fault::kReset, Fault::kStall), FaultName);

class GameServerStopsReading : public E2eTest {};

// Player 1's Y as the client draws it next: a record that changes no paddle makes it draw.
std::string DrawnY(Ann& ann) {
  ann.game()->Write(R"({"FieldPath":"Message","Value":"aGk="})");
  ann.client().ReadUntil(
      "\x1b"
      "cPlayer 1 0 ");
  std::string y = ann.client().ReadUntil("\n");
  y.pop_back();
  return y;
}

// Moves typed until the client's way to the game server, which reads nothing, is full: its
// paddle stays where it is drawn though keys come. Until the connection settles, room opens up
// again for a while (the sender's buffer grows once, after most of a second). Returns that Y.
std::string Stalled(Ann& ann) {
  const auto deadline = Clock::now() + 60s;
  std::string before = DrawnY(ann);
  for (int unchanged = 0; unchanged < 10;) {  // 2 s
    ann.Type(std::string(300, 'w'));          // read three at a time: a hundred moves
    std::this_thread::sleep_for(200ms);
    std::string now = DrawnY(ann);
    unchanged = now == before ? unchanged + 1 : 0;
    before = std::move(now);
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the paddle drawn never stopped, though the server reads nothing";
      break;
    }
  }
  return before;
}

// The Y of each movement record in `bytes`, records with nothing between them.
std::vector<std::string> MovesIn(std::string_view bytes) {
  std::vector<std::string> ys;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('}', at);
    if (end == std::string_view::npos) break;
    pong::StateUpdate record;
    pong::Vector pos;
    EXPECT_FALSE(pong::Decode(bytes.substr(at, end + 1 - at), record)) << bytes.substr(at);
    EXPECT_EQ(record.FieldPath, "Player1.Pos");
    EXPECT_FALSE(pong::Decode(record.Value.value_or(""), pos));
    ys.push_back(std::to_string(static_cast<int>(pos.Y)));
    at = end + 1;
  }
  return ys;
}

TEST_F(GameServerStopsReading, EveryMoveIsSentInOrderOnceItReadsAgain) {
  Ann ann(Ann::Input::kTerminal, Window::kNarrow);
  ann.PlaysHerGame();
  const std::string stalled_at = Stalled(ann);
  ann.Type(std::string(90, 'w'));  // typed ahead while the moves wait
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(DrawnY(ann), stalled_at) << "a move is handled only once it can be sent";

  std::string sent;  // the server reads again
  for (std::string more; !(more = ann.game()->TakeArrived(1s)).empty();) sent += more;
  const std::vector<std::string> ys = MovesIn(sent);
  ASSERT_FALSE(ys.empty());
  for (std::size_t i = 0; i < ys.size(); ++i) {
    ASSERT_EQ(ys[i], std::to_string(i + 1)) << "none dropped, none out of order";
  }
  EXPECT_GT(std::stoi(ys.back()), std::stoi(stalled_at)) << "the moves typed ahead came too";
  EXPECT_EQ(DrawnY(ann), ys.back()) << "the paddle drawn is the last position sent";
  EXPECT_EQ(ann.client().Stderr().find("dropped"), std::string::npos) << ann.client().Stderr();
  ann.Type("q");
  ann.ExpectsWayOut(ExitStatus::Exited(0));
}

TEST_F(GameServerStopsReading, QuitStillEndsTheGameWithinItsBound) {
  Ann ann(Ann::Input::kTerminal, Window::kNarrow);
  ann.PlaysHerGame();
  const std::string stalled_at = Stalled(ann);
  ann.Type(std::string(90, 'w'));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(DrawnY(ann), stalled_at);
  const auto pressed = Clock::now();
  ann.Type("q");
  // It gives up on the concession after a second; ThreadSanitizer sleeps a second more in
  // every process that exits, after the client is done.
  ann.client().ReadStderrUntil("DEBUG quit update dropped, game connection busy\n");
  EXPECT_LT(Clock::now() - pressed, 1500ms);
  ann.ExpectsWayOut(ExitStatus::Exited(0));
  EXPECT_LT(Clock::now() - pressed, kQuitBound);
}

enum class InputFault { kEnd, kError };

const char* NameOf(InputFault fault) {
  return fault == InputFault::kEnd ? "End" : "Error";
}
void PrintTo(InputFault fault, std::ostream* os) {
  *os << NameOf(fault);
}
std::string InputFaultName(const ::testing::TestParamInfo<InputFault>& info) {
  return NameOf(info.param);
}

class InputFaults : public E2eTest, public ::testing::WithParamInterface<InputFault> {
 protected:
  void Inflict(Ann& ann) {
    if (GetParam() == InputFault::kEnd) {
      ann.input().End();
    } else {
      ann.input().Break();
    }
  }
  // The keyboard task's last words on a failed read.
  std::string Complaint() const {
    return GetParam() == InputFault::kEnd ? "Error reading from stdin EOF\n"
                                          : "Error reading from stdin Connection reset by peer\n";
  }
};

TEST_P(InputFaults, AtTheNamePrompt) {
  Ann ann(Ann::Input::kSocket);
  Inflict(ann);
  ann.ExpectsFatalStop("Bro your input is no good...");
}

TEST_P(InputFaults, InTheLobby) {
  Ann ann(Ann::Input::kSocket);
  ann.Joins();
  Inflict(ann);
  ann.ExpectsFatalStop("Bro your input wack as fuck");
}

TEST_P(InputFaults, AfterAcceptingIsNotNoticedUntilTheGame) {
  Ann ann(Ann::Input::kSocket);
  ann.AcceptsAnInvitation();
  Inflict(ann);
  ann.ExpectsStillRunning();
  ann.lobby()->Write("\x06{\"to\":\"ann\",\"game_id\":\"g1\"}");
  ann.EntersGame();
  ann.client().ReadUntil(Complaint());
  // Without keys the game goes on, until its connection ends.
  ann.ExpectsDrawing();
  ann.game()->Close();
  ann.ExpectsWayOut(ExitStatus::Exited(0));
}

TEST_P(InputFaults, DuringTheGame) {
  Ann ann(Ann::Input::kSocket);
  ann.PlaysHerGame();
  Inflict(ann);
  ann.client().ReadUntil(Complaint());
  ann.ExpectsDrawing();
  ann.game()->Close();
  ann.ExpectsWayOut(ExitStatus::Exited(0));
}

INSTANTIATE_TEST_SUITE_P(, InputFaults, ::testing::Values(InputFault::kEnd, InputFault::kError),
                         InputFaultName);

}  // namespace
}  // namespace e2e
