/*
 * Drives the game's tasks and the session's key handling over socket pairs and pipes, with the
 * test playing the server, the keyboard or the writer. Some tests stall the connection by filling
 * its send buffer, to show that moves wait in order while the quit key still ends the game within
 * its time limits. Others check the bytes sent, the framing of received records and the debug
 * lines logged. Tasks that never return run detached, so what they use must outlive the test that
 * started them.
 */
#include "internal/client/game_tasks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/client/game_session.hpp"
#include "internal/pong/pong.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/unique_fd.hpp"
#include "tests/support/fd_capture.hpp"

namespace client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::FdCapture;
using test_support::LogLines;

// Literal wire bytes, so the encoder itself is checked; the Record helper below goes through that
// encoder and could not notice a change in it.
constexpr std::string_view kMoveUp =
    R"({"FieldPath":"Player2.Pos","Value":"eyJYIjowLCJZIjoxfQ=="})";
constexpr std::string_view kQuitRecord = R"({"FieldPath":"Winner","Value":"UGxheWVyMQ=="})";

std::string Record(std::string_view path, std::string value) {
  return pong::Encode(pong::StateUpdate{std::string(path), std::move(value)}).value;
}

// Both ends are closed with the pair unless a test releases them to a task that goes on running.
struct SocketPair {
  support::UniqueFd client, server;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client.reset(fds[0]);
    server.reset(fds[1]);
  }
};

// Fills the client's way out so its next write blocks, as with a server that stopped reading.
void Stall(const SocketPair& pair) {
  // A small send buffer fills up after few blocks.
  const int small = 4096;
  ::setsockopt(pair.client.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string block(4096, 'x');
  // MSG_DONTWAIT makes a full buffer fail the call instead of hanging the test.
  while (::send(pair.client.get(), block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  // A refused 4096-byte block may still leave a little room; single bytes use that up, so that
  // even a short record blocks.
  while (::send(pair.client.get(), block.data(), 1, MSG_DONTWAIT) > 0) {
  }
}

// Everything the server end holds right now.
std::string Pending(const SocketPair& pair) {
  std::string out;
  char buf[4096];
  // An empty socket gives -1 and a closed peer 0; either ends the loop without waiting.
  for (ssize_t n; (n = ::recv(pair.server.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
    out.append(buf, n);
  }
  return out;
}

// Returns fewer than n bytes if the peer closes or five seconds pass, and takes no more than n
// from the socket.
std::string ReadExactly(const SocketPair& pair, std::size_t n) {
  std::string out;
  const auto deadline = Clock::now() + 5s;
  while (out.size() < n && Clock::now() < deadline) {
    // Waits in slices of 100 ms so that the deadline is looked at again between them.
    pollfd p{pair.server.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t got = ::recv(pair.server.get(), buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, got);
  }
  return out;
}

auto Since(Clock::time_point start) {
  return Clock::now() - start;
}

class GameTasksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { support::debug_log::Enable(); }
};

// The writer never returns, so the session and the descriptor it holds are never freed, as in
// the program.
GameSession& LeakedSession() {
  return *new GameSession([](const pong::GameState&) {});
}
void StartWriter(GameSession& session, SocketPair& pair) {
  // Ownership leaves the pair here; otherwise its destructor would close a descriptor that the
  // detached thread still uses, and the number could be given to another file.
  std::thread(writeGameUpdates, std::ref(session), pair.client.release()).detach();
}

TEST_F(GameTasksTest, MoveWaitsUntilTheWriterTakesIt) {
  GameSession session([](const pong::GameState&) {});
  std::atomic<bool> handed_over{false};
  std::thread keyboard([&] {
    session.handleGameInput("w");
    handed_over = true;
  });
  // Nobody takes from egress, which holds nothing itself, so the handler has to be still waiting
  // after this pause.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(handed_over) << "a move is never given up";
  // Current() can answer while the move waits, which shows that the lock is not held during the
  // hand-over.
  EXPECT_EQ(session.Current().state.Player2.Pos.Y, 1) << "the local move comes first";
  const std::optional<pong::StateUpdate> taken = session.egress.TakeFor(5s);
  keyboard.join();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->Value, R"({"X":0,"Y":1})");
}

struct StalledQuitCase {
  std::string name;
  bool writer_takes;  // the writer takes the record but its write never ends
  std::string debug;
};

// Each case runs into exactly one of the two 1000 ms waits in Quit: the hand-over when nobody
// takes the record, or the wait for the write when it is taken but never reported. The upper limit
// of 1900 ms would catch both waits being spent.
TEST_F(GameTasksTest, QuitEndsTheGameWhateverTheWriterDoes) {
  const std::vector<StalledQuitCase> cases = {
      {"writer busy", false, "DEBUG quit update dropped, game connection busy"},
      {"write never ends", true, "DEBUG quit update not written in time"},
  };
  for (const StalledQuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameSession session([](const pong::GameState&) {});
    std::thread writer([&] {
      if (c.writer_takes) session.egress.TakeFor(5s);
    });
    FdCapture err(STDERR_FILENO);
    const auto start = Clock::now();
    std::thread keyboard([&] { session.handleGameInput("q"); });
    // Has to come before the join: the last step of Quit is a send that waits until `quit` is
    // taken.
    const bool quit = session.quit.TakeFor(5s).has_value();
    const auto took = Since(start);
    keyboard.join();
    writer.join();
    EXPECT_TRUE(quit);
    EXPECT_EQ(LogLines(err.Finish()), std::vector<std::string>{c.debug});
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 1900ms);
  }
}

// The keyboard tasks as the game runs them, on a pipe the test types into. Neither end is ever
// closed: the tasks run until the process ends, as in the program.
struct Keyboard {
  int feed = -1;
  explicit Keyboard(GameSession& session) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    feed = ends[1];
    std::thread(handleKeys, std::ref(session)).detach();
    std::thread(readKeyboard, std::ref(session), ends[0]).detach();
  }
  // Each key a read of its own.
  void Type(std::string_view keys) {
    for (char key : keys) {
      EXPECT_EQ(::write(feed, &key, 1), 1);
      // The pause lets the reader pick up one key at a time. Keys typed without it could arrive as
      // one chunk such as "www", which counts as a single move.
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST_F(GameTasksTest, StalledConnectionKeepsEveryMoveInOrder) {
  SocketPair pair;
  Stall(pair);
  GameSession& session = LeakedSession();
  StartWriter(session, pair);
  Keyboard keyboard(session);

  FdCapture err(STDERR_FILENO);
  keyboard.Type("wwwwwwwwwwwwsw");  // the first is taken at once, its write then blocks
  std::string expected;
  // Twelve "w" lead from 1 to 12, "s" goes back to 11 and the last "w" returns to 12.
  for (int y : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 11, 12}) {
    expected += Record("Player2.Pos", R"({"X":0,"Y":)" + std::to_string(y) + "}");
  }
  // The second key is handled once the first is with the writer (a loaded machine may take a
  // while); no later key may be handled while the writer is stuck.
  const auto handed = Clock::now() + 5s;
  // The second key changes Y to 2 before its record waits for the writer, which is stuck in the
  // first write. The keys after it stay in the queue, so Y must not go past 2.
  while (session.Current().state.Player2.Pos.Y < 2 && Clock::now() < handed) {
    std::this_thread::sleep_for(5ms);
  }
  // Gives a key handled too early the time to show itself.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(session.Current().state.Player2.Pos.Y, 2) << "no key is handled ahead of the writer";
  // The server reads again: what was stuffed first, then every move.
  std::string received;
  const auto deadline = Clock::now() + 5s;
  // Reading makes room in the socket, so the blocked write finishes and the queued moves follow
  // one by one.
  while (!received.ends_with(expected) && Clock::now() < deadline) {
    received += Pending(pair);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(received.ends_with(expected)) << received.substr(received.find('{'));
  // Only the filler comes before the records, so nothing was sent twice or out of place ahead of
  // them.
  EXPECT_EQ(received.find_first_not_of('x'), received.size() - expected.size());
  EXPECT_EQ(session.Current().state.Player2.Pos.Y, 12) << "the paddle is where it was sent";
  EXPECT_TRUE(LogLines(err.Finish()).empty());
  pair.server.release();  // the tasks never end, as in the program
}

// The "q" is queued behind the second "w", whose hand-over never ends, so Quit is not reached. The
// keyboard task waits kQuitHandOver for it and then ends the game itself.
TEST_F(GameTasksTest, QuitEndsAStalledGameBehindAWaitingMove) {
  SocketPair pair;
  Stall(pair);
  GameSession& session = LeakedSession();
  StartWriter(session, pair);
  Keyboard keyboard(session);

  FdCapture err(STDERR_FILENO);
  keyboard.Type("ww");  // the writer is stuck in the first; the second waits for it
  const auto start = Clock::now();
  keyboard.Type("q");
  const bool quit = session.quit.TakeFor(5s).has_value();
  const auto took = Since(start);
  EXPECT_TRUE(quit);
  EXPECT_GE(took, kQuitHandOver);
  EXPECT_LT(took, kQuitHandOver + 900ms);
  // A single line: had Quit run as well, its own hand-over would have timed out and logged
  // another.
  EXPECT_EQ(LogLines(err.Finish()),
            std::vector<std::string>{"DEBUG quit update dropped, game connection busy"});
  // Keeps the server end open after the test. Closing it would fail the write that is still stuck,
  // and the writer could then log into the capture of a later test.
  pair.server.release();
}

TEST_F(GameTasksTest, HealthyConnectionGetsEveryRecordAndTheQuitBeforeTheEnd) {
  SocketPair pair;
  GameSession& session = LeakedSession();
  StartWriter(session, pair);

  FdCapture err(STDERR_FILENO);
  std::string expected;
  for (int i = 1; i <= 50; ++i) {
    // Returns once the writer has taken the record, so fifty moves reach the connection in order
    // without a pause.
    session.handleGameInput("w");
    expected += Record("Player2.Pos", R"({"X":0,"Y":)" + std::to_string(i) + "}");
  }
  // Runs on a thread of its own because the quit waits for this thread to take from `quit`.
  std::thread keyboard([&] { session.handleGameInput("q"); });
  const bool quit = session.quit.TakeFor(5s).has_value();
  // Read without waiting, at the moment the game ends: the quit record must already be in the
  // socket by then.
  const std::string received_at_quit = Pending(pair);
  keyboard.join();
  EXPECT_TRUE(quit);
  EXPECT_EQ(received_at_quit, expected + std::string(kQuitRecord));
  EXPECT_TRUE(LogLines(err.Finish()).empty());
}

TEST_F(GameTasksTest, WriterReportsFailedWritesAndGoesOn) {
  SocketPair pair;
  // With the peer closed before the writer starts, both writes below fail.
  pair.server.reset();
  GameSession& session = LeakedSession();
  StartWriter(session, pair);

  FdCapture err(STDERR_FILENO);
  session.egress.Send(pong::StateUpdate{"Player1.Pos", "{}"});
  // Only a record with the path "Winner" is reported on quitWritten. Records are written in order,
  // so this one report also means that both log lines are out.
  session.egress.Send(pong::StateUpdate{"Winner", "Player2"});
  const bool reported = session.quitWritten.TakeFor(5s).has_value();
  EXPECT_TRUE(reported) << "a failed quit write still ends the wait for it";
  EXPECT_EQ(LogLines(err.Finish()),
            (std::vector<std::string>{"DEBUG failed to write to game connection...",
                                      "DEBUG failed to write to game connection..."}));
}

TEST_F(GameTasksTest, WriterSendsTheMovementRecordBytes) {
  SocketPair pair;
  GameSession& session = LeakedSession();
  StartWriter(session, pair);
  // A new session is not player 1, so the key moves Player2 from 0 to 1, as in kMoveUp.
  session.handleGameInput("w");
  EXPECT_EQ(ReadExactly(pair, kMoveUp.size()), kMoveUp);
}

TEST_F(GameTasksTest, ReaderHandsOnEachRecordThenEndsTheGame) {
  SocketPair pair;
  std::vector<std::string> messages;
  // Filled on the reader's thread and compared only after the join, so it needs no lock.
  GameSession session([&](const pong::GameState& s) { messages.push_back(s.Message); });
  std::thread reader(readGameConnection, std::ref(session), pair.client.get());

  const std::string split = Record("Message", "three");
  // The 600 blanks exceed one 512-byte read, so a whole read may hold no record at all. The last
  // write is not JSON; it is still handed on and appears as the replacement message.
  const std::vector<std::string> writes = {
      Record("Message", "one") + " \n" + Record("Message", "two"),  // two in one read
      split.substr(0, 20),                                          // one over two reads
      split.substr(20) + "\t",
      std::string(600, ' ') + Record("Message", "four"),  // white space beyond one read
      "{not json",
  };
  FdCapture err(STDERR_FILENO);
  for (const std::string& w : writes) {
    EXPECT_EQ(::send(pair.server.get(), w.data(), w.size(), 0), static_cast<ssize_t>(w.size()));
  }
  // The reader first gets what is still in the socket and then the end of input, which it treats
  // as a failed read.
  pair.server.reset();
  const bool quit = session.quit.TakeFor(5s).has_value();
  reader.join();
  const std::vector<std::string> lines = LogLines(err.Finish());

  EXPECT_TRUE(quit);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"one", "two", "three", "four", "An error has occured "}));
  ASSERT_EQ(lines.size(), 2u);
  // Only the beginning is compared, as the decoder's own error text follows it.
  EXPECT_TRUE(lines[0].starts_with("DEBUG error unmarshalling server json")) << lines[0];
  EXPECT_EQ(lines[1], "DEBUG failed to read from game connection...");
}

TEST_F(GameTasksTest, KeyboardReadsThreeBytesAtATimeUntilItsInputEnds) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  support::UniqueFd in(ends[0]), feed(ends[1]);
  GameSession session([](const pong::GameState&) {});
  // Four bytes split into reads of three and one; closing the writing end then gives the end of
  // input.
  ASSERT_EQ(::write(feed.get(), "wwww", 4), 4);
  feed.reset();

  FdCapture out(STDOUT_FILENO);
  // Can run on the test's own thread: the queue has room for both chunks, and without a "q" there
  // is no wait for a quit.
  readKeyboard(session, in.get());
  EXPECT_EQ(out.Finish(), "Error reading from stdin EOF\n");
  std::vector<std::string> chunks;
  while (std::optional<std::string> chunk = session.keys.TryTake()) chunks.push_back(*chunk);
  EXPECT_EQ(chunks, (std::vector<std::string>{"www", "w"}));
}

}  // namespace
}  // namespace client
