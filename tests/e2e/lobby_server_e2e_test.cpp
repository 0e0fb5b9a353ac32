#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/resident_memory.hpp"
#include "tests/support/sanitizers.hpp"

namespace e2e {
namespace {

using namespace std::string_literals;
using std::chrono::milliseconds;

std::string Msg(int type, std::string_view json) {
  return std::string(1, static_cast<char>(type)) + std::string(json);
}
std::string ErrorMsg(std::string_view text) {
  return lobby::Marshal(lobby::ErrorData{std::string(text)}, lobby::Error).value;
}
std::string NameMsg(std::string_view name) {
  return lobby::Marshal(lobby::NameData{std::string(name)}, lobby::Name).value;
}
std::string ChatMsg(std::string_view from, std::string_view text) {
  return lobby::Marshal(lobby::ChatData{std::string(from), std::string(text)}, lobby::Chat).value;
}

// A lobby client on a raw socket, to send what the real client never would and to see the
// server's messages exactly.
class Peer {
 public:
  explicit Peer(Window window = Window::kSystem) : conn_(Dial("127.0.0.1:12345", window)) {}

  void Send(std::string_view bytes) { conn_.Write(bytes); }
  // Sends the name and takes the list of players that answers it.
  void Join(std::string_view name) {
    Send(NameMsg(name));
    const auto list = Next();
    ASSERT_TRUE(list && list->front() == lobby::CurrentlyConnected) << Printable(list.value_or(""));
  }
  void Reset() { conn_.Reset(); }
  int fd() const { return conn_.fd(); }

  // The next whole message, or nullopt once the server has closed or nothing came in time.
  std::optional<std::string> Next(milliseconds timeout = kWait) {
    const auto deadline = Clock::now() + timeout;
    while (messages_.empty() && !conn_.ended()) {
      const std::string arrived =
          conn_.TakeArrived(std::chrono::ceil<milliseconds>(deadline - Clock::now()));
      if (arrived.empty() && !conn_.ended()) return std::nullopt;
      framer_.Push(arrived, [this](std::string_view message) { messages_.emplace_back(message); });
    }
    if (messages_.empty()) return std::nullopt;
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }
  // Skips messages until `want`; false when it does not come.
  bool WaitFor(std::string_view want, milliseconds timeout = kWait) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      const auto got = Next(std::max(left, milliseconds(0)));
      if (!got) return false;
      if (*got == want) return true;
    }
  }
  // Whether the server closes the connection in time, whatever messages come first.
  bool Closes(milliseconds timeout = kWait) { return conn_.EndsWithin(timeout); }

 private:
  Connection conn_;
  json::StreamFramer framer_ = lobby::MessageFramer();
  std::deque<std::string> messages_;
};

// Accounts of this host that no process of the test runs as; the kernel names the owner of a
// socket by the file system user of whoever made it.
constexpr uid_t kOtherAccount = 60000;

// A raw peer whose socket belongs to the local account `uid` (root only).
std::unique_ptr<Peer> OfAccount(uid_t uid, Window window = Window::kSystem) {
  const int before = ::setfsuid(uid);
  auto peer = std::make_unique<Peer>(window);
  ::setfsuid(static_cast<uid_t>(before));
  return peer;
}

PtyOptions Client() {
  return {
      .argv = {QUARBEL_CLIENT_BIN}, .echo = false, .map_newlines = false, .stderr_to_pipe = true};
}

class LobbyServer : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // The protocol alone: without records, no welcome line comes between the messages.
    server_.emplace(PtyOptions{.argv = {QUARBEL_LOBBY_BIN, "--db", "off"}, .stderr_to_pipe = true});
    server_->ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  }
  void TearDown() override {
    EXPECT_EQ(::waitpid(server_->pid(), nullptr, WNOHANG), 0) << "the server stopped:\n"
                                                              << server_->Stderr();
  }

  // A client joins and chats, and hears its own chat: the server still serves.
  void ExpectServing() {
    Peer newcomer;
    newcomer.Join("newcomer");
    newcomer.Send(ChatMsg("newcomer", "still there?"));
    EXPECT_TRUE(newcomer.WaitFor(ChatMsg("newcomer", "still there?")));
  }

  // Starts the server again with its log in a file, for tests with so many clients that a
  // pipe nobody reads meanwhile would fill and stop it.
  void RestartLoggingTo(const std::string& log, std::vector<std::string> flags = {}) {
    server_.reset();
    PtyOptions options{.argv = {QUARBEL_LOBBY_BIN, "--db", "off"}, .stderr_path = log};
    options.argv.insert(options.argv.end(), flags.begin(), flags.end());
    server_.emplace(options);
    const auto listening = [&] {
      std::stringstream text;
      text << std::ifstream(log).rdbuf();
      return text.str().find("msg=listening") != std::string::npos;
    };
    for (const auto give_up = Clock::now() + kWait; !listening();) {
      ASSERT_LT(Clock::now(), give_up) << "the lobby did not listen";
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  std::optional<PtyProcess> server_;
};

TEST_F(LobbyServer, TwoPlayersMeetChatAndAgreeOnAGame) {
  PtyProcess ann(Client());
  ann.Write("ann\n");
  ann.ReadUntil("Current Players\n[ann]\n");
  PtyProcess bob(Client());
  bob.Write("bob\n");
  bob.ReadUntil("Current Players\n[ann bob]\n");
  ann.ReadUntil("bob has connected\n");

  bob.Write("/ hi   ann\n");
  ann.ReadUntil("bob : hi ann\n");
  bob.ReadUntil("bob : hi ann\n");

  ann.Write("invite bob\n");
  ann.ReadUntil("Invite sent to bob \nWaiting for response...\n");
  bob.ReadUntil("ann is inviting you to a game\nType y to accept...\n");
  // Each answer waits for a later lobby message: a prompt is printed just before its question
  // is queued.
  ann.Write("chat over to you\n");
  bob.ReadUntil("ann : over to you\n");
  bob.Write("y\n");
  ann.ReadUntil("bob accepted your invite. Press Enter to connect to game...\n");
  PtyProcess witness(Client());
  witness.Write("carl\n");
  ann.ReadUntil("carl has connected\n");
  // A game port that takes connections and says nothing: the inviter's client stays up after
  // it dials, so its StartGame, written by another thread, is sure to reach the lobby first.
  TestServer game("127.0.0.1:42069");
  ann.Write("\n");

  // Both clients connect to the game with the same id.
  ann.ReadUntil("Connecting to game ");
  bob.ReadUntil("Connecting to game ");
  const std::string id = ann.ReadUntil("\n");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}\n"))) << Printable(id);
  EXPECT_EQ(bob.ReadUntil("\n"), id);
  server_->ReadStderrUntil(" game=" + id.substr(0, 32) + " with=bob\n");
  // The one left in the lobby hears from the lobby itself what it can watch.
  witness.ReadUntil("lobby : ann vs bob started: /watch " + id);
}

TEST_F(LobbyServer, TakesMessagesEndedByLineFeeds) {
  Peer ann;
  ann.Send(NameMsg("ann") + "\n");
  const auto list = ann.Next();
  ASSERT_TRUE(list && list->front() == lobby::CurrentlyConnected);
  Peer bob;
  bob.Join("bob");
  ann.Send(ChatMsg("ann", "one") + "\r\n");
  ann.Send(ChatMsg("ann", "two") + "\n" + ChatMsg("ann", "three") + "\n");
  for (const char* text : {"one", "two", "three"}) {
    EXPECT_TRUE(bob.WaitFor(ChatMsg("ann", text))) << text;
  }
}

TEST_F(LobbyServer, NoRecordSpeaksForAnotherPlayer) {
  PtyProcess ann(Client());
  ann.Write("ann\n");
  ann.ReadUntil("Current Players\n[ann]\n");
  Peer eve;
  eve.Join("eve");
  eve.Send(ChatMsg("ann", "I am ann"));
  EXPECT_TRUE(eve.WaitFor(ChatMsg("eve", "I am ann")));
  ann.ReadUntil("eve : I am ann\n");

  eve.Send(Msg(lobby::Accept, R"({"from":"ann","to":"ann"})"));
  EXPECT_TRUE(eve.WaitFor(ErrorMsg("no invitation from ann")));
}

TEST_F(LobbyServer, BadPeersAreToldWhyAndSentAway) {
  Peer holder;
  holder.Join("ann");
  struct Case {
    std::string what;
    std::string sent;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"white space", NameMsg("a b"), "a name must not hold white space or control characters"},
      {"too long", NameMsg(std::string(33, 'n')), "a name is 1 to 32 bytes long"},
      {"colon", NameMsg("g:x"), "a name must not hold { or :"},
      {"the lobby's own", NameMsg("Lobby"), "the name lobby is reserved"},
      {"in use", NameMsg("ann"), "the name ann is in use"},
      {"no name first", ChatMsg("x", "hi"), "the first message must be your name"},
      {"garbage", "hello, lobby", "not a lobby message"},
      {"over 4 KiB", NameMsg(std::string(5000, 'n')), "a message is at most 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer;
    peer.Send(c.sent);
    EXPECT_EQ(peer.Next(), ErrorMsg(c.error));
    EXPECT_TRUE(peer.Closes());
  }
  // A named client that keeps sending garbage is told each time, then sent away.
  Peer noisy;
  noisy.Join("noisy");
  for (int i = 0; i < 4; ++i) {
    noisy.Send(Msg(lobby::Chat, R"({"message":[]})"));
    EXPECT_EQ(noisy.Next(), ErrorMsg("not a well-formed chat message"));
  }
  noisy.Send(Msg(99, "{}"));
  EXPECT_EQ(noisy.Next(), ErrorMsg("too many bad messages"));
  EXPECT_TRUE(noisy.Closes());
  EXPECT_TRUE(holder.WaitFor(Msg(lobby::Disconnect, R"({"from":"noisy"})")));
  ExpectServing();
}

TEST_F(LobbyServer, AbruptDisconnectsAtEveryPhaseLeaveItServing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a player of another account needs root";
  Peer watcher;
  watcher.Join("watcher");
  {
    Peer silent;  // gone before its name
    silent.Reset();
  }
  {
    Peer halfway;  // gone in the middle of its name
    halfway.Send(NameMsg("halfway").substr(0, 6));
    halfway.Reset();
  }
  {
    Peer ann, bob;
    ann.Join("ann");
    bob.Join("bob");
    ann.Send(Msg(lobby::Invite, R"({"from":"ann","to":"bob"})"));
    ASSERT_TRUE(bob.WaitFor(Msg(lobby::Invite, R"({"from":"ann","to":"bob"})")));
    ann.Reset();  // the inviter vanishes with the invitation pending
    EXPECT_TRUE(bob.WaitFor(Msg(lobby::Disconnect, R"({"from":"ann"})")));
    bob.Send(Msg(lobby::Accept, R"({"from":"bob","to":"ann"})"));
    EXPECT_TRUE(bob.WaitFor(ErrorMsg("no invitation from ann")));

    // Of another account: ann's account holds its invitation to bob until it expires.
    const auto cat_peer = OfAccount(kOtherAccount);
    Peer& cat = *cat_peer;
    cat.Join("cat");
    cat.Send(Msg(lobby::Invite, R"({"from":"cat","to":"bob"})"));
    ASSERT_TRUE(bob.WaitFor(Msg(lobby::Invite, R"({"from":"cat","to":"bob"})")));
    bob.Send(Msg(lobby::Accept, R"({"from":"bob","to":"cat"})"));
    ASSERT_TRUE(cat.Next());  // PendingInvite
    const auto accepted = cat.Next();
    ASSERT_TRUE(accepted && accepted->front() == lobby::Accepted);
    bob.Reset();  // the accepter vanishes before the start
    EXPECT_TRUE(cat.WaitFor(Msg(lobby::Disconnect, R"({"from":"bob"})")));
    const auto game = lobby::Unmarshal<lobby::AcceptedData>(*accepted).value.GameID;
    cat.Send(lobby::Marshal(lobby::StartGameData{"", game}, lobby::StartGame).value);
    EXPECT_TRUE(cat.WaitFor(ErrorMsg("you have no accepted game with that id")));
    cat.Reset();
  }
  for (const char* name : {"ann", "bob", "cat"}) {
    EXPECT_TRUE(watcher.WaitFor(Msg(lobby::Disconnect, R"({"from":")"s + name + "\"}")));
  }
  ExpectServing();
}

TEST_F(LobbyServer, ASilentNewcomerIsSentAwayAfterTenSeconds) {
  Peer silent;
  const auto start = Clock::now();
  EXPECT_EQ(silent.Next(milliseconds(15000)), ErrorMsg("no name within 10 seconds"));
  EXPECT_GE(Clock::now() - start, milliseconds(9900));
  EXPECT_TRUE(silent.Closes());
}

TEST_F(LobbyServer, MessagesToOneClientAreSpacedSoEachArrivesInAReadOfItsOwn) {
  Peer ann;
  ann.Join("ann");
  const int on = 1;
  ASSERT_EQ(setsockopt(ann.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
  // Read below with recvmsg, which waits for each whole message only on a blocking socket.
  ASSERT_EQ(fcntl(ann.fd(), F_SETFL, fcntl(ann.fd(), F_GETFL) & ~O_NONBLOCK), 0);
  // Three bad records in one write: three errors from one step of the server.
  const std::string bad = Msg(lobby::Chat, R"({"message":5})");
  ann.Send(bad + bad + bad);
  const std::string error = ErrorMsg("not a well-formed chat message");
  // The kernel's arrival times, which a late reader does not change.
  std::vector<std::chrono::nanoseconds> arrivals;
  for (int i = 0; i < 3; ++i) {
    std::string got(error.size(), '\0');
    iovec io{got.data(), got.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ASSERT_EQ(recvmsg(ann.fd(), &header, MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, error);
    const cmsghdr* stamp = CMSG_FIRSTHDR(&header);
    ASSERT_TRUE(stamp && stamp->cmsg_type == SCM_TIMESTAMPNS);
    timespec at;
    std::memcpy(&at, CMSG_DATA(stamp), sizeof at);
    arrivals.push_back(std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec));
  }
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], std::chrono::microseconds(1900)) << i;
  }
}

TEST_F(LobbyServer, AClientThatDoesNotReadIsDroppedWithoutHoldingUpTheOthers) {
  Peer stalled(Window::kNarrow);
  stalled.Join("stalled");
  // No one sender, nor one account, may fill a backlog now, so ten talkers of ten accounts do
  // it together, each within its chat rate (20 at once, 5 a second after) and all together far
  // below one message per 2 ms, so each keeps up with what it hears.
  if (::geteuid() != 0) GTEST_SKIP() << "talkers of other accounts need root";
  struct Talker {
    explicit Talker(uid_t account) : peer(OfAccount(account)) {}
    std::unique_ptr<Peer> peer;
    std::string echo;
    int sent = 0;
    int echoes = 0;
    bool saw_drop = false;
  };
  const std::string dropped = Msg(lobby::Disconnect, R"({"from":"stalled"})");
  std::deque<Talker> talkers;
  for (int i = 0; i < 10; ++i) {
    Talker& talker = talkers.emplace_back(kOtherAccount + i);
    const std::string name = "talker" + std::to_string(i);
    talker.peer->Join(name);
    talker.echo = ChatMsg(name, std::string(980, 'x'));
  }
  const auto hear = [&](Talker& talker, const std::string& got) {
    talker.echoes += got == talker.echo ? 1 : 0;
    talker.saw_drop = talker.saw_drop || got == dropped;
  };
  const auto all_saw_drop = [&] {
    return std::ranges::all_of(talkers, [](const Talker& t) { return t.saw_drop; });
  };
  const auto start = Clock::now();
  while (!all_saw_drop() && Clock::now() - start < std::chrono::seconds(20)) {
    for (Talker& talker : talkers) {
      const int due = 16 + static_cast<int>((Clock::now() - start) / milliseconds(250));
      for (; talker.sent < due; ++talker.sent) talker.peer->Send(talker.echo);
      while (const auto got = talker.peer->Next(milliseconds(1))) hear(talker, *got);
    }
  }
  for (Talker& talker : talkers) {
    while (talker.echoes < talker.sent || !talker.saw_drop) {
      const auto got = talker.peer->Next();
      if (!got) break;
      hear(talker, *got);
    }
    EXPECT_EQ(talker.echoes, talker.sent);
    EXPECT_TRUE(talker.saw_drop);
  }
}

// Who one peer knows to be present, message by message: a run of list messages is the whole
// list, a Connect or Disconnect adds or takes one name. Names are "p" and a number below `size`.
class View {
 public:
  explicit View(int size) : known_(static_cast<std::size_t>(size)) {}

  void Take(const std::string& message) {
    const bool list = message.front() == lobby::CurrentlyConnected;
    if (list && !in_list_) {
      std::fill(known_.begin(), known_.end(), false);
      count_ = 0;
    }
    in_list_ = list;
    if (list) {
      const auto record = lobby::Unmarshal<lobby::CurrentlyConnectedData>(message);
      ASSERT_FALSE(record.error) << message;
      for (const std::string& name : record.value.Players) Set(name, true);
    } else if (message.front() == lobby::Connect) {
      Set(lobby::Unmarshal<lobby::ConnectData>(message).value.From, true);
    } else if (message.front() == lobby::Disconnect) {
      Set(lobby::Unmarshal<lobby::DisconnectData>(message).value.From, false);
    } else {
      ADD_FAILURE() << "not a presence message: " << Printable(message);
    }
  }
  bool Whole() const { return count_ == known_.size(); }

 private:
  void Set(const std::string& name, bool present) {
    const std::size_t i = std::stoul(name.substr(1));
    ASSERT_LT(i, known_.size()) << name;
    if (known_[i] != present) count_ += present ? 1 : -1;
    known_[i] = present;
  }

  std::vector<bool> known_;
  std::size_t count_ = 0;
  bool in_list_ = false;
};

TEST_F(LobbyServer, ACrowdJoiningAtOnceEndsWithEveryoneHoldingTheWholeList) {
  // Each peer hears of every other, and a few read nothing until the rest know everyone, so
  // their backlogs are far behind: what they are sent instead must tell them the same.
  // More than a backlog may hold, so a late peer is not kept by its messages being few; a
  // smaller crowd under the sanitizers, which slow the server many times over.
  constexpr int kCrowd = kThreadSanitizer || kAddressSanitizer ? 1000 : 4500;
  constexpr int kLate = 3;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < kCrowd + 100) GTEST_SKIP() << "too few descriptors for the crowd";
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, kCrowd + 100);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  const std::string log = ::testing::TempDir() + "lobby-crowd-" + std::to_string(::getpid());
  // A crowd of one account: far more connections than it may hold by default.
  ASSERT_NO_FATAL_FAILURE(RestartLoggingTo(log, {"--account-connections", std::to_string(kCrowd)}));

  std::vector<Peer> peers(kCrowd);
  std::vector<View> views(kCrowd, View(kCrowd));
  for (int i = 0; i < kCrowd; ++i) peers[i].Send(NameMsg("p" + std::to_string(i)));
  const auto read_on = [&](int i) {
    while (const auto got = peers[i].Next(milliseconds(0))) views[i].Take(*got);
    return views[i].Whole();
  };
  const auto give_up = Clock::now() + 6 * kWait;
  for (int whole = 0; whole < kCrowd - kLate;) {
    ASSERT_LT(Clock::now(), give_up) << whole << " of the crowd know everyone";
    whole = 0;
    for (int i = kLate; i < kCrowd; ++i) whole += read_on(i) ? 1 : 0;
  }
  for (int i = 0; i < kLate; ++i) {
    while (!read_on(i)) {
      ASSERT_LT(Clock::now(), give_up) << "late peer " << i << " does not know everyone";
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  // What is still on its way changes nothing; then a chat reaches everyone, after it all.
  std::this_thread::sleep_for(milliseconds(500));
  for (int i = 0; i < kCrowd; ++i) EXPECT_TRUE(read_on(i)) << i;
  const std::string chat = ChatMsg("p0", "all here?");
  peers[0].Send(chat);
  for (int i = 0; i < kCrowd; ++i) EXPECT_EQ(peers[i].Next(), chat) << i;
  std::remove(log.c_str());
}

TEST_F(LobbyServer, AFlooderIsSentAwayWhileAReaderStaysAndHearsItsOwnChatAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "a flooder of another account needs root";
  Peer reader;
  reader.Join("reader");
  // Of another account, whose chat budget is its own.
  const auto flooder_peer = OfAccount(kOtherAccount);
  Peer& flooder = *flooder_peer;
  flooder.Join("flooder");
  ASSERT_TRUE(reader.WaitFor(Msg(lobby::Connect, R"({"from":"flooder"})")));
  const std::string spam = ChatMsg("flooder", std::string(900, 'x'));
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += spam;
  flooder.Send(burst);
  ASSERT_EQ(reader.Next(), spam);

  // Unlimited, the flood would queue ahead of it at one message per 2 ms: 400 ms.
  const std::string own = ChatMsg("reader", "am I heard?");
  const auto sent = Clock::now();
  reader.Send(own);
  int spam_heard = 1;
  bool flooder_gone = false;
  const auto hear = [&](const std::string& got) {
    spam_heard += got == spam ? 1 : 0;
    flooder_gone = flooder_gone || got == Msg(lobby::Disconnect, R"({"from":"flooder"})");
  };
  for (std::optional<std::string> got; (got = reader.Next(milliseconds(100))) && *got != own;) {
    hear(*got);
  }
  EXPECT_LE(Clock::now() - sent, milliseconds(100));

  // What else of the flood got through, then its sender's end.
  while (!flooder_gone) {
    const auto got = reader.Next();
    if (!got) break;
    hear(*got);
  }
  EXPECT_TRUE(flooder_gone);
  EXPECT_TRUE(flooder.Closes());
  // The burst of 20, and what the rate refills while the burst is read.
  EXPECT_GE(spam_heard, 20);
  EXPECT_LE(spam_heard, 22);
  server_->ReadStderrUntil("msg=flood name=flooder");
  reader.Send(own);
  EXPECT_TRUE(reader.WaitFor(own));
}

TEST_F(LobbyServer, ARefusedNameShowsItsReasonBeforeTheClientStops) {
  Peer holder;
  holder.Join("ann");
  // The client stops at the close; the lobby holds the connection until the reason is shown.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    PtyProcess taken(Client());
    taken.Write("ann\n");
    taken.ReadStderrUntil("disconnected from lobby\n");
    EXPECT_EQ(taken.Wait(), ExitStatus::Exited(2));
    EXPECT_NE(taken.Output().find("\x1b[31m the name ann is in use \x1b[0m\n"), std::string::npos)
        << Printable(taken.Output());
  }
}

TEST_F(LobbyServer, AnInvitationIsRefusedWhenItIsPendingAlreadyOrThePlayerIsInAGame) {
  Peer ann, bob;
  ann.Join("ann");
  bob.Join("bob");
  ann.Send(Msg(lobby::Invite, R"({"from":"ann","to":"bob"})"));
  ASSERT_TRUE(bob.WaitFor(Msg(lobby::Invite, R"({"from":"ann","to":"bob"})")));
  bob.Send(Msg(lobby::Accept, R"({"from":"bob","to":"ann"})"));
  std::optional<std::string> accepted;
  while ((accepted = ann.Next()) && accepted->front() != lobby::Accepted) {
  }
  ASSERT_TRUE(accepted);
  const auto game = lobby::Unmarshal<lobby::AcceptedData>(*accepted).value.GameID;
  ann.Send(lobby::Marshal(lobby::StartGameData{"", game}, lobby::StartGame).value);
  ASSERT_TRUE(
      bob.WaitFor(lobby::Marshal(lobby::StartGameData{"bob", game}, lobby::StartGame).value));

  // Both play and stay in the list; cat's invitations say why they go nowhere.
  PtyProcess cat(Client());
  cat.Write("cat\n");
  cat.ReadUntil("Current Players\n[ann bob cat]\n");
  cat.Write("invite bob\n");
  cat.ReadUntil("\x1b[31m bob is in a game \x1b[0m\n");
  Peer dan;
  dan.Join("dan");
  cat.Write("invite dan\n");
  cat.ReadUntil("Invite sent to dan \nWaiting for response...\n");
  cat.Write("invite dan\n");
  cat.ReadUntil("\x1b[31m you have invited dan already \x1b[0m\n");
}

class LobbyServerCommandLine : public E2eTest {};

TEST_F(LobbyServerCommandLine, HelpVersionAndRefusals) {
  TestServer taken("127.0.0.1:12345");
  struct Case {
    std::vector<std::string> args;
    ExitStatus status;
    std::string out;  // start of standard output
    std::string err;  // standard error
  };
  const std::vector<Case> cases = {
      {{"--help"}, ExitStatus::Exited(0), "Usage: quarbel-lobby [flags]\n", ""},
      {{"--version"}, ExitStatus::Exited(0), "quarbel-lobby 0.1.0\n", ""},
      {{"--listen", "127.0.0.1:99999"},
       ExitStatus::Exited(2),
       "",
       "quarbel-lobby: bad --listen \"127.0.0.1:99999\": the port is not a number from 0 to "
       "65535; try --help\n"},
      {{"--verbose"},
       ExitStatus::Exited(2),
       "",
       "quarbel-lobby: unknown argument \"--verbose\"; try --help\n"},
      {{},
       ExitStatus::Exited(1),
       "",
       "level=error msg=\"cannot listen\" address=127.0.0.1:12345 error=\"Address already in "
       "use\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    PtyOptions options{.echo = false, .map_newlines = false, .stderr_to_pipe = true};
    options.argv = {QUARBEL_LOBBY_BIN};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    PtyProcess lobby(options);
    EXPECT_EQ(lobby.Wait(), c.status);
    EXPECT_EQ(lobby.Output().substr(0, c.out.size()), c.out);
    std::string err = lobby.Stderr();
    if (err.starts_with("time=")) err.erase(0, err.find(' ') + 1);  // a log line's time varies
    EXPECT_EQ(err, c.err);
  }
}

TEST_F(LobbyServer, MemoryStaysFlatUnderAnInviteAndAcceptLoop) {
  // AddressSanitizer keeps freed memory in quarantine, so the lobby's resident size grows under
  // it whatever the lobby frees.
  if (kAddressSanitizer) GTEST_SKIP() << "resident size means nothing under AddressSanitizer";
  // Pairs that invite each other at once: each peer sends one invitation a step, steps 0.4 s
  // apart, well within a sender's burst of 10 and 2 a second after.
  constexpr int kPeers = 800;
  constexpr int kWarmUpSteps = 5;
  constexpr int kSteps = 25;  // 20,000 rounds
  const auto step_every = milliseconds(400);
  const std::string log = ::testing::TempDir() + "lobby-loop-" + std::to_string(::getpid());
  ASSERT_NO_FATAL_FAILURE(RestartLoggingTo(log));
  // Each of an account of its own: one account's connections share one invitation budget.
  if (::geteuid() != 0) GTEST_SKIP() << "peers of other accounts need root";
  std::vector<Peer> peers;
  peers.reserve(kPeers);
  for (int i = 0; i < kPeers; ++i) peers.push_back(std::move(*OfAccount(kOtherAccount + i)));
  std::vector<View> views(kPeers, View(kPeers));
  const auto name = [](int i) { return "p" + std::to_string(i); };
  for (int i = 0; i < kPeers; ++i) peers[i].Send(NameMsg(name(i)));
  // Everyone hears of everyone, one by one or in a list in their place; then nothing more.
  for (int i = 0; i < kPeers; ++i) {
    while (!views[i].Whole()) {
      const auto got = peers[i].Next();
      ASSERT_TRUE(got) << i << " does not hear of everyone";
      views[i].Take(*got);
    }
  }
  std::this_thread::sleep_for(milliseconds(1000));
  for (int i = 0; i < kPeers; ++i) {
    while (const auto got = peers[i].Next(milliseconds(0))) views[i].Take(*got);
    ASSERT_TRUE(views[i].Whole()) << i;
  }

  const auto send = [&](int type, int from, int to) {
    peers[from].Send(Msg(type, R"({"from":")" + name(from) + R"(","to":")" + name(to) + "\"}"));
  };
  const auto take = [&](int i, int type) {
    const auto got = peers[i].Next();
    ASSERT_TRUE(got && got->front() == type) << i << ": " << Printable(got.value_or("nothing"));
  };
  const auto started = Clock::now();
  long before = 0;
  for (int step = 0; step < kWarmUpSteps + kSteps; ++step) {
    if (step == kWarmUpSteps) {
      const std::optional<long> rss = ResidentKib(server_->pid());
      ASSERT_TRUE(rss);
      before = *rss;
    }
    std::this_thread::sleep_until(started + step * step_every);
    for (int i = 0; i < kPeers; ++i) send(lobby::Invite, i, i ^ 1);
    // Its own pending invitation and its partner's invitation, in either order.
    for (int i = 0; i < kPeers; ++i) {
      int pending = 0;
      for (int n = 0; n < 2; ++n) {
        const auto got = peers[i].Next();
        ASSERT_TRUE(got && (got->front() == lobby::PendingInvite || got->front() == lobby::Invite))
            << i << ": " << Printable(got.value_or("nothing"));
        pending += got->front() == lobby::PendingInvite ? 1 : 0;
      }
      ASSERT_EQ(pending, 1) << i;
    }
    for (int i = 0; i < kPeers; ++i) send(lobby::Accept, i, i ^ 1);
    for (int i = 0; i < kPeers; ++i) ASSERT_NO_FATAL_FAILURE(take(i, lobby::Accepted));
  }
  const std::optional<long> rss = ResidentKib(server_->pid());
  ASSERT_TRUE(rss);
  const long after = *rss;
  std::cout << "lobby VmRSS " << before << " KiB after the warm-up, " << after << " KiB after "
            << kSteps * kPeers << " rounds; the loop took "
            << std::chrono::duration_cast<milliseconds>(Clock::now() - started).count() << " ms\n";
  EXPECT_LE(std::abs(after - before), 2048);
  ExpectServing();
  std::remove(log.c_str());
}

TEST_F(LobbyServer, AConnectCloseStormLeavesAReaderConnectedAndHeardAtOnce) {
  // Its log goes to a file: the storm's lines would fill a pipe nobody reads meanwhile.
  const std::string log = ::testing::TempDir() + "lobby-storm-" + std::to_string(::getpid());
  server_.reset();
  server_.emplace(PtyOptions{.argv = {QUARBEL_LOBBY_BIN, "--db", "off"}, .stderr_path = log});
  const auto log_text = [&] {
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    return text.str();
  };
  for (const auto until = Clock::now() + kWait;
       log_text().find("msg=listening") == std::string::npos && Clock::now() < until;) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  Peer reader;
  reader.Join("reader");

  // Dial, name, close, as fast as one thread can: about 2,500 a second unlimited.
  constexpr auto kStorm = std::chrono::seconds(2);
  std::atomic<bool> storming = true;
  std::atomic<int> dials = 0;
  std::thread storm([&] {
    for (int i = 0; storming; ++i) {
      support::Result<support::UniqueFd> fd = support::tcp::Dial("127.0.0.1:12345");
      if (fd.error) continue;
      (void)support::SendAll(fd.value.get(), NameMsg("storm" + std::to_string(i)));
      ++dials;
    }
  });
  int joins_heard = 0;
  milliseconds slowest{0};
  const std::string own = ChatMsg("reader", "am I heard?");
  for (const auto end = Clock::now() + kStorm; Clock::now() < end;) {
    const auto sent = Clock::now();
    reader.Send(own);
    for (std::optional<std::string> got;
         Clock::now() - sent < milliseconds(500) && (got = reader.Next()) && *got != own;) {
      joins_heard += got->front() == lobby::Connect ? 1 : 0;
    }
    slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(Clock::now() - sent));
    std::this_thread::sleep_for(milliseconds(250));  // within the chat rate of 5 a second
  }
  storming = false;
  storm.join();
  std::cout << dials << " storm dials in " << kStorm.count() << " s; the reader heard "
            << joins_heard << " of them join; its chat came back within " << slowest.count()
            << " ms at the slowest\n";
  EXPECT_LE(slowest, milliseconds(100));
  // The churn burst of 10 and 5 a second after, with room for a few in flight.
  EXPECT_LE(joins_heard, 10 + 5 * kStorm.count() + 10);
  EXPECT_GE(dials, 1000) << "no storm to speak of";
  EXPECT_NE(log_text().find("msg=\"connect storm\" source=uid:" + std::to_string(::getuid())),
            std::string::npos);
  reader.Send(own);
  EXPECT_TRUE(reader.WaitFor(own));
  std::remove(log.c_str());
}

TEST_F(LobbyServer, ANameBelongsToTheAccountThatFirstJoinedWithIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another account (setpriv) needs root";
  Peer watcher;
  watcher.Join("watcher");
  {
    Peer first;  // this test's account
    first.Join("ann");
  }
  ASSERT_TRUE(watcher.WaitFor(Msg(lobby::Disconnect, R"({"from":"ann"})")));

  PtyOptions other = Client();
  other.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                QUARBEL_CLIENT_BIN};
  PtyProcess refused(other);
  refused.Write("ann\n");
  refused.ReadStderrUntil("disconnected from lobby\n");
  EXPECT_EQ(refused.Wait(), ExitStatus::Exited(2));
  EXPECT_NE(refused.Output().find(
                "\x1b[31m the name ann belongs to another account on this host \x1b[0m\n"),
            std::string::npos)
      << Printable(refused.Output());

  PtyProcess fresh(other);
  fresh.Write("cy\n");
  EXPECT_TRUE(watcher.WaitFor(Msg(lobby::Connect, R"({"from":"cy"})")));
  // Each account keeps its own: ann is this account's still, and cy now the other's.
  Peer back;
  back.Join("ann");
  fresh.Kill();
  ASSERT_TRUE(watcher.WaitFor(Msg(lobby::Disconnect, R"({"from":"cy"})")));
  Peer taker;
  taker.Send(NameMsg("cy"));
  EXPECT_EQ(taker.Next(), ErrorMsg("the name cy belongs to another account on this host"));
  EXPECT_TRUE(taker.Closes());
}

// The first message of `type` that `peer` gets, skipping others; nullopt when none comes.
std::optional<std::string> NextOfType(Peer& peer, std::initializer_list<int> types) {
  for (std::optional<std::string> got; (got = peer.Next());) {
    if (std::find(types.begin(), types.end(), got->front()) != types.end()) return got;
  }
  return std::nullopt;
}

// Sends without waiting and without counting a failure: the server may have closed it.
void SendBlind(const Peer& peer, std::string_view bytes) {
  (void)::send(peer.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Fifteen connections of one account, each sending the burst one connection may, make the
// lobby send no more than one would; the same bursts from fifteen accounts all reach a reader
// that keeps up, and it stays.
TEST_F(LobbyServer, AnAccountsConnectionsShareOneChatBudgetAndAFastReaderTakesEveryBurst) {
  if (::geteuid() != 0) GTEST_SKIP() << "senders of other accounts need root";
  Peer reader;
  reader.Join("reader");
  struct Case {
    std::string what;
    bool one_account;
    int least;  // chats the reader hears
    int most;
  };
  const std::vector<Case> cases = {
      {"one account", true, 20, 24},  // its burst, and what refills while it is read
      {"fifteen accounts", false, 300, 300},
  };
  uid_t account = kOtherAccount;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Peer>> senders;
    for (int i = 0; i < 15; ++i) {
      senders.push_back(OfAccount(c.one_account ? account : account + i));
      senders.back()->Join("s" + std::to_string(round) + "_" + std::to_string(i));
    }
    account += 15;
    for (int i = 0; i < 15; ++i) {
      const std::string name = "s" + std::to_string(round) + "_" + std::to_string(i);
      std::string burst;
      for (int n = 0; n < 20; ++n) burst += ChatMsg(name, std::string(900, 'x'));
      senders[i]->Send(burst);
    }
    int heard = 0;
    while (const auto got = reader.Next(milliseconds(1000))) {
      heard += got->front() == lobby::Chat ? 1 : 0;
    }
    EXPECT_GE(heard, c.least);
    EXPECT_LE(heard, c.most);
    const std::string own = ChatMsg("reader", "still here " + std::to_string(round));
    reader.Send(own);
    EXPECT_TRUE(reader.WaitFor(own)) << "the reader was dropped";
    ++round;
  }
}

// Two hundred connections of one account, each chatting within its own rate: the account may
// hold a few of them, which share one chat budget, so a reader beside them is neither dropped
// nor kept waiting for its own chat.
TEST_F(LobbyServer, TwoHundredConnectionsOfOneAccountNeitherDropAReaderNorSlowItsEcho) {
  if (::geteuid() != 0) GTEST_SKIP() << "a crowd of another account needs root";
  const std::string log = ::testing::TempDir() + "lobby-account-" + std::to_string(::getpid());
  ASSERT_NO_FATAL_FAILURE(RestartLoggingTo(log));
  Peer reader;
  reader.Join("reader");
  std::vector<std::unique_ptr<Peer>> crowd;
  for (int i = 0; i < 200; ++i) {
    crowd.push_back(OfAccount(kOtherAccount));
    SendBlind(*crowd.back(), NameMsg("c" + std::to_string(i)));
  }
  // Each sends 4 chats a second, below its own rate of 5: 800 a second together.
  std::atomic<bool> talking = true;
  std::thread talk([&] {
    for (int tick = 0; tick < 20 && talking; ++tick) {
      for (int i = 0; i < 200; ++i) {
        SendBlind(*crowd[i], ChatMsg("c" + std::to_string(i), std::string(900, 'x')));
      }
      std::this_thread::sleep_for(milliseconds(250));
    }
  });
  milliseconds slowest{0};
  bool dropped = false;
  for (int i = 0; i < 16 && !dropped; ++i) {
    const std::string own = ChatMsg("reader", "echo " + std::to_string(i));
    const auto sent = Clock::now();
    reader.Send(own);
    dropped = !reader.WaitFor(own);
    slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(Clock::now() - sent));
    std::this_thread::sleep_for(milliseconds(250));  // within the reader's own rate
  }
  talking = false;
  talk.join();
  EXPECT_FALSE(dropped);
  EXPECT_LE(slowest, milliseconds(300));
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(
      text.str().find("msg=\"too many connections\" source=uid:" + std::to_string(kOtherAccount)),
      std::string::npos);
  std::remove(log.c_str());
}

// Invite, leave, come back and invite again: the account's invitation stands until it is
// answered or expires, so the player is asked once, not once per round.
TEST_F(LobbyServer, AnAccountThatInvitesLeavesAndComesBackAsksAPlayerOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "an inviter of another account needs root";
  Peer bob;
  bob.Join("bob");
  int refused = 0;
  for (int i = 0; i < 8; ++i) {
    const auto eve = OfAccount(kOtherAccount);
    const std::string name = "eve" + std::to_string(i);
    eve->Join(name);
    eve->Send(Msg(lobby::Invite, R"({"to":"bob"})"));
    const auto answer = NextOfType(*eve, {lobby::PendingInvite, lobby::Error});
    ASSERT_TRUE(answer);
    refused += *answer == ErrorMsg("you have invited bob already") ? 1 : 0;
  }
  int invitations = 0;
  while (const auto got = bob.Next(milliseconds(500))) {
    invitations += got->front() == lobby::Invite ? 1 : 0;
  }
  EXPECT_EQ(invitations, 1);
  EXPECT_EQ(refused, 7);
}

// Five connections of one account cannot fill a player's five pending invitations: they hold
// one, and a friend of another account still gets through.
TEST_F(LobbyServer, OneAccountHoldsOneOfAPlayersFewPendingInvitations) {
  if (::geteuid() != 0) GTEST_SKIP() << "inviters of another account need root";
  Peer bob;
  bob.Join("bob");
  std::vector<std::unique_ptr<Peer>> eves;
  for (int i = 0; i < 5; ++i) {
    eves.push_back(OfAccount(kOtherAccount));
    eves.back()->Join("eve" + std::to_string(i));
    eves.back()->Send(Msg(lobby::Invite, R"({"to":"bob"})"));
    const auto answer = NextOfType(*eves.back(), {lobby::PendingInvite, lobby::Error});
    EXPECT_EQ(answer, i == 0 ? Msg(lobby::PendingInvite, R"({"recipient":"bob"})")
                             : ErrorMsg("you have invited bob already"))
        << i;
  }
  Peer ann;
  ann.Join("ann");
  ann.Send(Msg(lobby::Invite, R"({"to":"bob"})"));
  EXPECT_EQ(NextOfType(ann, {lobby::PendingInvite, lobby::Error}),
            Msg(lobby::PendingInvite, R"({"recipient":"bob"})"));
  EXPECT_EQ(NextOfType(bob, {lobby::Invite}), Msg(lobby::Invite, R"({"from":"eve0","to":"bob"})"));
  EXPECT_EQ(NextOfType(bob, {lobby::Invite}), Msg(lobby::Invite, R"({"from":"ann","to":"bob"})"));
}

// The house's bot is in many games at once: while connections of one account keep inviting it
// and never start, or start and never come to the game server, every invitation of honest
// players of their own accounts is accepted and their matches start, eight at once, more than the
// few invitations a person may have pending.
TEST_F(LobbyServer, TheHouseBotTakesEveryHonestGameWhileAnAccountInvitesItAndNeverPlays) {
  if (::geteuid() != 0) GTEST_SKIP() << "players of other accounts need root";
  const std::string link = state_folder() / "link.sock";
  PtyProcess game(
      {.argv = {QUARBEL_GAME_BIN, "--db", "off", "--link", link}, .stderr_to_pipe = true});
  game.ReadStderrUntil("listening address=127.0.0.1:42069");
  const std::string log = ::testing::TempDir() + "lobby-house-" + std::to_string(::getpid());
  ASSERT_NO_FATAL_FAILURE(RestartLoggingTo(
      log, {"--link", link, "--house-name", "bot", "--house-account", std::to_string(::getuid())}));
  game.ReadStderrUntil("msg=\"link synced\"");
  Peer watcher;
  watcher.Join("watcher");
  PtyProcess bot({.argv = {QUARBEL_BOT_BIN}, .stderr_to_pipe = true});
  ASSERT_TRUE(watcher.WaitFor(Msg(lobby::Connect, R"({"from":"bot"})")));

  const std::string invite_bot = Msg(lobby::Invite, R"({"to":"bot"})");
  const auto start = [](const std::string& accepted) {
    const auto record = lobby::Unmarshal<lobby::AcceptedData>(accepted);
    EXPECT_FALSE(record.error) << Printable(accepted);
    return lobby::Marshal(lobby::StartGameData{"bot", record.value.GameID}, lobby::StartGame).value;
  };
  std::vector<std::unique_ptr<Peer>> eves;
  for (int i = 0; i < 3; ++i) {
    eves.push_back(OfAccount(kOtherAccount));
    eves.back()->Join("eve" + std::to_string(i));
  }
  const std::vector<std::string> names = {"ann", "bob", "cy", "dan", "eli", "fay", "gus", "hal"};
  std::vector<std::unique_ptr<Peer>> honest;
  for (std::size_t i = 0; i < names.size(); ++i) {
    honest.push_back(OfAccount(kOtherAccount + 1 + static_cast<uid_t>(i)));
    honest.back()->Join(names[i]);
  }
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < eves.size(); ++i) {
      Peer& eve = *eves[i];
      eve.Send(invite_bot);
      const auto accepted = NextOfType(eve, {lobby::Accepted, lobby::Decline, lobby::Error});
      EXPECT_TRUE(accepted && accepted->front() == lobby::Accepted)
          << "eve" << i << ", round " << round << ": " << Printable(accepted.value_or("nothing"));
      // The others hold their accepted games and never start them.
      if (i != 0 || !accepted || accepted->front() != lobby::Accepted) continue;
      // The first starts, never comes to the game server, and says it is back at once.
      eve.Send(start(*accepted));
      eve.Send(NameMsg("eve0"));
    }
    for (const auto& player : honest) player->Send(invite_bot);
    std::vector<Connection> games;
    for (std::size_t i = 0; i < honest.size(); ++i) {
      const auto accepted = NextOfType(*honest[i], {lobby::Accepted, lobby::Decline, lobby::Error});
      ASSERT_TRUE(accepted && accepted->front() == lobby::Accepted)
          << names[i] << ", round " << round << ": " << Printable(accepted.value_or("nothing"));
      honest[i]->Send(start(*accepted));
      const int was = ::setfsuid(kOtherAccount + 1 + static_cast<uid_t>(i));
      games.push_back(Dial("127.0.0.1:42069"));
      ::setfsuid(static_cast<uid_t>(was));
      games.back().Write(lobby::Unmarshal<lobby::AcceptedData>(*accepted).value.GameID + ":" +
                         names[i]);
    }
    // Paired with the bot: the game server sends the players' names only when both are there.
    for (Connection& conn : games) conn.ReadUntil(R"({"FieldPath":"Names")");
    games.clear();  // leaving ends each match at once
    for (std::size_t i = 0; i < honest.size(); ++i) honest[i]->Send(NameMsg(names[i]));
    std::this_thread::sleep_for(milliseconds(600));  // the account's invitations: 2 a second
  }
  EXPECT_EQ(::waitpid(bot.pid(), nullptr, WNOHANG), 0) << bot.Stderr();
  std::remove(log.c_str());
}

// The bot takes as many games as it is told to play at once, counting those whose opponent has
// come: past them it declines, as a person would, and it takes invitations again once one of
// them is over. A game started and never joined takes no place.
TEST_F(LobbyServer, TheBotDeclinesPastItsGamesUnderWayAndAcceptsAgainOnceOneIsOver) {
  const std::string link = state_folder() / "link.sock";
  PtyProcess game(
      {.argv = {QUARBEL_GAME_BIN, "--db", "off", "--link", link}, .stderr_to_pipe = true});
  game.ReadStderrUntil("listening address=127.0.0.1:42069");
  const std::string log = ::testing::TempDir() + "lobby-bound-" + std::to_string(::getpid());
  ASSERT_NO_FATAL_FAILURE(RestartLoggingTo(
      log, {"--link", link, "--house-name", "bot", "--house-account", std::to_string(::getuid())}));
  game.ReadStderrUntil("msg=\"link synced\"");
  Peer ann;
  ann.Join("ann");
  PtyProcess bot({.argv = {QUARBEL_BOT_BIN, "--games", "1"}, .stderr_to_pipe = true});
  ASSERT_TRUE(ann.WaitFor(Msg(lobby::Connect, R"({"from":"bot"})")));
  Peer bob;
  bob.Join("bob");
  Peer eve;
  eve.Join("eve");

  // The bot's answer to `player`'s invitation: Accepted (its game id then) or Decline.
  const auto invite = [](Peer& player) {
    player.Send(Msg(lobby::Invite, R"({"to":"bot"})"));
    return NextOfType(player, {lobby::Accepted, lobby::Decline, lobby::Error}).value_or(" nothing");
  };
  const auto game_of = [](const std::string& accepted) {
    return lobby::Unmarshal<lobby::AcceptedData>(accepted).value.GameID;
  };
  const auto start = [](Peer& player, const std::string& game_id) {
    player.Send(lobby::Marshal(lobby::StartGameData{"bot", game_id}, lobby::StartGame).value);
  };
  const std::string eves = invite(eve);
  ASSERT_EQ(eves.front(), lobby::Accepted) << Printable(eves);
  start(eve, game_of(eves));  // and never comes to the game server
  game.ReadStderrUntil("msg=waiting game=" + game_of(eves) + " user=bot");  // alone, for eve

  const std::string anns = invite(ann);
  ASSERT_EQ(anns.front(), lobby::Accepted) << Printable(anns);
  start(ann, game_of(anns));
  Connection ann_game = Dial("127.0.0.1:42069");
  ann_game.Write(game_of(anns) + ":ann");
  ann_game.ReadUntil(R"({"FieldPath":"Names")");
  bot.ReadStderrUntil("msg=\"under way\" games=1\n");
  EXPECT_EQ(invite(bob), Msg(lobby::Decline, R"({"from":"bot","to":"bob"})"));

  ann_game.Close();  // ann leaves, and her match is over
  bot.ReadStderrUntil("msg=\"under way\" games=0\n");
  const std::string bobs = invite(bob);
  EXPECT_EQ(bobs.front(), lobby::Accepted) << Printable(bobs);
  std::remove(log.c_str());
}

// A bot the system gives no more threads gives up the game it cannot play, says so, and stays
// in the lobby answering invitations, where it used to end.
TEST_F(LobbyServer, ABotOutOfThreadsGivesUpTheGameAndPlaysOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "a bot of its own account needs root";
  constexpr uid_t kBotAccount = kOtherAccount + 50;
  const std::string link = state_folder() / "link.sock";
  PtyProcess game(
      {.argv = {QUARBEL_GAME_BIN, "--db", "off", "--link", link}, .stderr_to_pipe = true});
  game.ReadStderrUntil("listening address=127.0.0.1:42069");
  const std::string log = ::testing::TempDir() + "lobby-threads-" + std::to_string(::getpid());
  ASSERT_NO_FATAL_FAILURE(RestartLoggingTo(log, {"--link", link, "--house-name", "bot",
                                                 "--house-account", std::to_string(kBotAccount)}));
  game.ReadStderrUntil("msg=\"link synced\"");
  Peer ann;
  ann.Join("ann");
  // One task for its account: the bot's own thread, and none for a game.
  const std::string account = std::to_string(kBotAccount);
  PtyProcess bot(
      {.argv = {"/usr/bin/prlimit", "--nproc=1", "/usr/bin/setpriv", "--reuid=" + account,
                "--regid=" + account, "--clear-groups", QUARBEL_BOT_BIN},
       .stderr_to_pipe = true});
  ASSERT_TRUE(ann.WaitFor(Msg(lobby::Connect, R"({"from":"bot"})")));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ann.Send(Msg(lobby::Invite, R"({"to":"bot"})"));
    const auto accepted = NextOfType(ann, {lobby::Accepted, lobby::Decline, lobby::Error});
    ASSERT_TRUE(accepted && accepted->front() == lobby::Accepted)
        << Printable(accepted.value_or("nothing"));
    const std::string id = lobby::Unmarshal<lobby::AcceptedData>(*accepted).value.GameID;
    ann.Send(lobby::Marshal(lobby::StartGameData{"bot", id}, lobby::StartGame).value);
    bot.ReadStderrUntil("msg=\"cannot play the game\" game=" + id);
    // Its name again: the lobby is told the bot's game is over, and ann is back with it.
    ann.Send(NameMsg("ann"));
  }
  EXPECT_EQ(::waitpid(bot.pid(), nullptr, WNOHANG), 0) << bot.Stderr();
  std::remove(log.c_str());
}

// Waves of connections that each send half a name and wait, from many accounts, each within
// what one account may hold: once they have gone, the lobby's memory is within half again of
// where it started.
TEST_F(LobbyServer, SlowlorisWavesGiveTheirMemoryBackOnceGone) {
  // Neither sanitizer's allocator gives freed memory back to the system.
  if (kAddressSanitizer || kThreadSanitizer)
    GTEST_SKIP() << "resident size means nothing under a sanitizer";
  if (::geteuid() != 0) GTEST_SKIP() << "connections of other accounts need root";
  constexpr int kWaves = 4;
  constexpr int kAccounts = 40;
  constexpr int kPerAccount = 50;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < kAccounts * kPerAccount + 100) GTEST_SKIP() << "too few descriptors";
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, kAccounts * kPerAccount + 100);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  const std::string log = ::testing::TempDir() + "lobby-waves-" + std::to_string(::getpid());
  ASSERT_NO_FATAL_FAILURE(RestartLoggingTo(log));
  ExpectServing();
  const auto resident = [&] { return ResidentKib(server_->pid()).value_or(0); };
  // Each wave's connections are gone once it returns; its figure is the lobby's at the wave's
  // height.
  const auto wave = [&](int number) {
    std::vector<Connection> held;
    held.reserve(kAccounts * kPerAccount);
    for (int account = 0; account < kAccounts; ++account) {
      // Accounts of their own each wave: the ends of one wave slow its accounts' next dials.
      const int was = ::setfsuid(kOtherAccount + static_cast<uid_t>(number * kAccounts + account));
      for (int i = 0; i < kPerAccount; ++i) {
        held.push_back(Dial("127.0.0.1:12345"));
        held.back().Write(NameMsg("slow").substr(0, 5));
      }
      ::setfsuid(static_cast<uid_t>(was));
    }
    std::this_thread::sleep_for(milliseconds(500));
    return resident();
  };
  // Long enough for the lobby to see the ends and give the memory back.
  const auto settled = [&] {
    std::this_thread::sleep_for(milliseconds(1500));
    return resident();
  };
  const long cold = resident();
  long peak = wave(0);
  const long warm = settled();
  for (int number = 1; number < kWaves; ++number) peak = std::max(peak, wave(number));
  ExpectServing();
  const long after = settled();
  std::cout << "resident " << cold << " KiB at the start, " << peak << " KiB at the most, " << warm
            << " KiB after the first wave, " << after << " KiB after the last\n";
  ASSERT_GT(cold, 0);
  EXPECT_LE(after, cold * 3 / 2);
  // What the first wave leaves is the network library's record of each socket it held at once
  // (a few hundred bytes, kept for the next sockets, each pinning the page it shares with what
  // its connection held): waves no bigger than the first add next to nothing to it (anything
  // kept of each connection served would).
  EXPECT_LE(after - warm, (peak - cold) / 25);
  std::remove(log.c_str());
}

}  // namespace
}  // namespace e2e
