// The real quarbel-lobby and quarbel-game joined by their link: the game server seats only the
// games the lobby agreed on, the link survives either server going away, and nobody but the
// servers' own user may speak on it.
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/link/wire.hpp"
#include "internal/support/unique_fd.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/sanitizers.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

template <class Record>
std::string Lobby(const Record& record, int type) {
  return lobby::Marshal(record, type).value;
}

// A lobby client on a raw socket that has joined under `name`.
struct LobbyPlayer {
  explicit LobbyPlayer(std::string player) : name(std::move(player)) {
    conn.Write(Lobby(lobby::NameData{name}, lobby::Name));
    conn.ReadUntil("\"players\":");
  }

  std::string name;
  Connection conn = Dial("127.0.0.1:12345");
};

// `inviter` invites `accepter`, who accepts: the game id the lobby made.
std::string Agree(LobbyPlayer& inviter, LobbyPlayer& accepter) {
  inviter.conn.Write(Lobby(lobby::InviteData{inviter.name, accepter.name}, lobby::Invite));
  accepter.conn.ReadUntil("\"from\":\"" + inviter.name + "\"");
  accepter.conn.Write(Lobby(lobby::AcceptData{accepter.name, inviter.name}, lobby::Accept));
  inviter.conn.ReadUntil("\"game_id\":\"");
  std::string id = inviter.conn.ReadUntil("\"");
  id.pop_back();
  return id;
}

// The inviter starts the game; the accepter hears it.
void Start(LobbyPlayer& inviter, LobbyPlayer& accepter, const std::string& game_id) {
  inviter.conn.Write(Lobby(lobby::StartGameData{"", game_id}, lobby::StartGame));
  accepter.conn.ReadUntil("\"game_id\":\"" + game_id + "\"");
}

// The record by which a player gives the match to `winner`.
std::string Concede(const char* winner) {
  return pong::Encode(pong::StateUpdate{"Winner", winner}).value;
}

// A player at the game server, once it is told its seat: "Player1" or "Player2" in `seat`.
Connection Seated(const std::string& game_id, const std::string& name,
                  std::string* seat = nullptr) {
  Connection conn = Dial("127.0.0.1:42069");
  conn.Write(game_id + ":" + name);
  pong::StateUpdate first;
  EXPECT_FALSE(pong::Decode(conn.ReadUntil("}"), first));
  EXPECT_EQ(first.FieldPath, "isPlayer1");
  if (seat) *seat = first.Value == std::string(1, '\1') ? "Player1" : "Player2";
  return conn;
}

class Link : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    char dir[] = "/tmp/quarbel-link-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/link.sock";
  }
  void TearDown() override {
    for (std::optional<PtyProcess>* server : {&lobby_, &game_}) {
      if (*server) {
        EXPECT_EQ(::waitpid((*server)->pid(), nullptr, WNOHANG), 0) << (*server)->Stderr();
      }
    }
    std::filesystem::remove_all(dir_);
  }

  // What the game server logged up to its listening line.
  std::string StartGame(std::vector<std::string> flags = {}) {
    PtyOptions options{.argv = {QUARBEL_GAME_BIN, "--link", path_}, .stderr_to_pipe = true};
    options.argv.insert(options.argv.end(), flags.begin(), flags.end());
    game_.emplace(options);
    return game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  }
  void StartLobby() {
    lobby_.emplace(
        PtyOptions{.argv = {QUARBEL_LOBBY_BIN, "--link", path_}, .stderr_to_pipe = true});
    lobby_->ReadStderrUntil("listening address=127.0.0.1:12345");
  }
  // Both servers, linked: the game server has heard all the lobby holds.
  void StartBoth() {
    StartGame();
    StartLobby();
    game_->ReadStderrUntil("msg=\"link synced\"");
  }

  std::string dir_;
  std::string path_;
  std::optional<PtyProcess> lobby_;
  std::optional<PtyProcess> game_;
};

TEST_F(Link, AGameIdTheLobbyDidNotAgreeOnIsRefusedAtOnce) {
  StartBoth();
  LobbyPlayer ann("ann");
  LobbyPlayer bob("bob");
  const std::string game_id = Agree(ann, bob);
  const struct {
    std::string opening;
    std::string why;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef:ann", "no game with that id was agreed in the lobby"},
      {game_id + ":eve", "eve is not a player of this game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opening);
    const auto sent = Clock::now();
    Connection player = Dial("127.0.0.1:42069");
    player.Write(c.opening);
    const std::string seen = player.ReadToEnd(1s);
    EXPECT_LT(Clock::now() - sent, 1s);
    pong::StateUpdate refusal;  // the one record before the close
    EXPECT_FALSE(pong::Decode(seen, refusal)) << Printable(seen);
    EXPECT_EQ(refusal.FieldPath, "Message");
    EXPECT_EQ(refusal.Value, c.why);
  }
}

// How often `text` occurs in `log`.
std::size_t Count(const std::string& log, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Whether the server still holds `conn` open: nothing to read, and no end.
bool HeldOpen(const Connection& conn) {
  char byte = 0;
  return ::recv(conn.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
}

// An account of this host that no process of the test runs as: the kernel names the owner of
// a socket by the file system user of whoever made it.
constexpr uid_t kOtherAccount = 60000;

TEST_F(Link, PairsAreSeatedAndPlayWhileAnotherAccountDialsThousandsOfIdleConnections) {
  if (::geteuid() != 0) GTEST_SKIP() << "idle connections of another account need root";
  // Twice what the server may hold open, so that unlimited they would leave it no descriptor.
  constexpr int kServerFiles = 1024;
  constexpr std::size_t kIdle = 2 * kServerFiles;
  constexpr int kPairs = 5;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < kIdle + 200) {
    GTEST_SKIP() << "the descriptor limit is " << limit.rlim_max << ", below " << kIdle + 200;
  }
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  game_.emplace(PtyOptions{.argv = {"/usr/bin/prlimit", "--nofile=" + std::to_string(kServerFiles),
                                    QUARBEL_GAME_BIN, "--link", path_},
                           .stderr_to_pipe = true});
  game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  StartLobby();
  game_->ReadStderrUntil("msg=\"link synced\"");
  const auto dialed = Clock::now();
  std::vector<Connection> idle;
  idle.reserve(kIdle);
  const int before = ::setfsuid(kOtherAccount);
  for (std::size_t i = 0; i < kIdle; ++i) idle.push_back(Dial("127.0.0.1:42069"));
  ::setfsuid(static_cast<uid_t>(before));

  std::vector<std::pair<LobbyPlayer, LobbyPlayer>> players;
  for (int i = 0; i < kPairs; ++i) {
    players.emplace_back(LobbyPlayer("ann" + std::to_string(i)),
                         LobbyPlayer("bob" + std::to_string(i)));
  }
  const auto seating = Clock::now();
  for (auto& [ann, bob] : players) {
    const std::string game_id = Agree(ann, bob);
    Start(ann, bob, game_id);
    std::string seat;
    Connection ann_game = Seated(game_id, ann.name, &seat);
    EXPECT_EQ(seat, "Player1");
    Connection bob_game = Seated(game_id, bob.name, &seat);
    EXPECT_EQ(seat, "Player2");
    ann_game.Write(Concede("Player2"));
    EXPECT_TRUE(ann_game.EndsWithin());
    EXPECT_TRUE(bob_game.EndsWithin());
  }
  EXPECT_LT(Clock::now() - seating, 5s);
  // The account holds its few; the rest were closed as they came.
  ASSERT_LT(Clock::now() - dialed, 10s) << "too slow to tell the held ones from timed-out ones";
  std::size_t open = 0;
  for (const Connection& conn : idle) open += HeldOpen(conn) ? 1 : 0;
  EXPECT_EQ(open, 64u);
  EXPECT_NE(game_->Stderr().find("msg=\"too many connections\" source=uid:" +
                                 std::to_string(kOtherAccount)),
            std::string::npos);
}

TEST_F(Link, AStormOfRefusedOpeningsCostsTheLogAFewLinesASecond) {
  StartGame({"--threads", "2"});
  StartLobby();
  game_->ReadStderrUntil("msg=\"link synced\"");
  const std::size_t before = game_->Stderr().size();
  int refused = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < 2s) {
    Connection player = Dial("127.0.0.1:42069");
    player.Write("0123456789abcdef0123456789abcdef:eve");
    pong::StateUpdate refusal;
    refused += !pong::Decode(player.ReadToEnd(1s), refusal) && refusal.FieldPath == "Message";
  }
  std::this_thread::sleep_for(1100ms);  // the next second's line carries the count
  Connection last = Dial("127.0.0.1:42069");
  last.Write("0123456789abcdef0123456789abcdef:eve");
  last.ReadToEnd(1s);
  game_->ReadStderrUntil("unlogged=");
  std::this_thread::sleep_for(100ms);
  const std::string log = game_->Stderr().substr(before);
  EXPECT_GE(refused, 500) << "no storm to speak of";
  // Each thread's refusals, a few a second over about four seconds.
  EXPECT_LE(Count(log, "\n"), 3u * 5 * 4) << log;
}

// What `ss` says of the established TCP sockets on local port `port`, one line each.
std::vector<std::string> SocketsOn(int port) {
  const std::string command =
      "ss -tnoH state established '( sport = :" + std::to_string(port) + " )' 2>&1";
  std::vector<std::string> lines;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return lines;
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  ::pclose(out);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// A peer that vanishes without a word is found by keepalive probes, with no change to what
// the peers say: every connection either server accepts has them, the first within 30 s.
TEST_F(Link, EveryAcceptedConnectionOfBothServersIsProbedWhenIdle) {
  StartBoth();
  LobbyPlayer ann("ann");
  Connection player = Dial("127.0.0.1:42069");
  player.Write("0123456789abcdef0123456789abcdef");  // an opening text not yet whole
  std::this_thread::sleep_for(100ms);
  for (const int port : {12345, 42069}) {
    SCOPED_TRACE(port);
    const std::vector<std::string> sockets = SocketsOn(port);
    ASSERT_EQ(sockets.size(), 1u);
    const std::size_t timer = sockets[0].find("timer:(keepalive,");
    ASSERT_NE(timer, std::string::npos) << sockets[0];
    const int seconds = std::atoi(sockets[0].c_str() + timer + 17);
    EXPECT_GE(seconds, 25) << sockets[0];
    EXPECT_LE(seconds, 30) << sockets[0];
  }
}

// The local port of a connection the test dialed.
int LocalPort(const Connection& conn) {
  sockaddr_in self{};
  socklen_t size = sizeof self;
  if (::getsockname(conn.fd(), reinterpret_cast<sockaddr*>(&self), &size) != 0) return -1;
  return ntohs(self.sin_port);
}

// From now on every packet to or from these local ports is dropped (nftables, in the test's own
// network), as when a peer's host is gone or its cable pulled: no FIN, no RST, no answer.
void Vanish(const std::vector<int>& ports) {
  std::string set;
  for (const int port : ports) set += (set.empty() ? "" : ", ") + std::to_string(port);
  const std::string rules =
      "add table inet vanished; "
      "add chain inet vanished out { type filter hook output priority 0; }; "
      "add rule inet vanished out tcp sport { " +
      set +
      " } drop; "
      "add rule inet vanished out tcp dport { " +
      set + " } drop";
  ASSERT_EQ(std::system(("nft '" + rules + "'").c_str()), 0) << rules;
}

// Lobby members and a player waiting for its opponent, whose hosts vanish without a word: each
// server finds out by itself within a minute, with nothing more said, and the lobby tells the
// others. One member hears nothing after it vanished; the other is sent an invitation, which
// waits unacknowledged, so no keepalive probe goes out for it. All wait at once, so the test
// takes one wait.
TEST_F(Link, PeersThatVanishWithoutAWordAreEndedWithinAMinute) {
  if (::geteuid() != 0) GTEST_SKIP() << "nftables needs root";
  // Only its vanishing can end the waiting player: its opponent may come for an hour.
  StartGame({"--pairing-timeout", "3600"});
  StartLobby();
  game_->ReadStderrUntil("msg=\"link synced\"");
  LobbyPlayer ann("ann");
  LobbyPlayer bob("bob");
  const std::string game_id = Agree(ann, bob);
  Start(ann, bob, game_id);
  Connection bob_at_game = Seated(game_id, "bob");
  // Who hears the lobby's news: ann and bob, in their game, no longer do.
  LobbyPlayer carol("carol");
  LobbyPlayer quiet("quiet");
  LobbyPlayer asked("asked");
  // All either server sent them has arrived, so nothing waits to be acknowledged.
  for (Connection* conn : {&quiet.conn, &asked.conn, &bob_at_game}) {
    int reads = 0;
    while (!conn->TakeArrived(300ms).empty()) ASSERT_LT(++reads, 20) << "never quiet";
  }

  ASSERT_NO_FATAL_FAILURE(
      Vanish({LocalPort(quiet.conn), LocalPort(asked.conn), LocalPort(bob_at_game)}));
  const auto vanished = Clock::now();
  carol.conn.Write(Lobby(lobby::InviteData{"carol", "asked"}, lobby::Invite));
  const auto left = [&] {
    return std::max(0ms,
                    std::chrono::ceil<std::chrono::milliseconds>(vanished + 60s - Clock::now()));
  };
  std::string heard;
  for (const char* name : {"quiet", "asked"}) {
    const std::string gone = Lobby(lobby::DisconnectData{name}, lobby::Disconnect);
    if (heard.find(gone) == std::string::npos) heard += carol.conn.ReadUntil(gone, left());
  }
  const auto lobby_took = Clock::now() - vanished;
  game_->ReadStderrUntil("user=bob why=\"Connection timed out\"", left());
  std::cout << "the lobby ended both vanished members after "
            << std::chrono::duration_cast<std::chrono::seconds>(lobby_took).count()
            << " s; the game server ended the vanished player within "
            << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - vanished).count()
            << " s\n";
}

TEST_F(Link, TheLobbyDialsAgainWhenTheGameServerIsBackAndAnnouncesWhatItHolds) {
  StartBoth();
  LobbyPlayer ann("ann");
  LobbyPlayer bob("bob");
  const std::string game_id = Agree(ann, bob);

  game_->Kill();
  game_->Wait();
  game_.reset();
  lobby_->ReadStderrUntil("msg=\"link down\"");
  std::this_thread::sleep_for(1500ms);  // the lobby tries several times meanwhile
  EXPECT_NE(StartGame().find("msg=\"stale link socket removed\""), std::string::npos);
  game_->ReadStderrUntil("msg=\"link synced\" games=1");
  const std::string lobby_log = lobby_->ReadStderrUntil("msg=\"link synced\" games=1");
  std::size_t downs = 0;
  for (std::size_t at = lobby_log.find("link down"); at != std::string::npos;
       at = lobby_log.find("link down", at + 1)) {
    ++downs;
  }
  EXPECT_EQ(downs, 0u) << "the loss is logged once: " << lobby_log;

  // The game agreed before the restart is known to the new game server.
  Start(ann, bob, game_id);
  Connection ann_game = Seated(game_id, "ann");
  Connection bob_game = Seated(game_id, "bob");
  game_->ReadStderrUntil("paired game=" + game_id);
  bob_game.Write(Concede("Player1"));
  lobby_->ReadStderrUntil("msg=\"match ended\" game=" + game_id);
}

TEST_F(Link, AResultMadeWhileTheLobbyIsAwayReachesItWhenItIsBack) {
  StartBoth();
  LobbyPlayer ann("ann");
  LobbyPlayer bob("bob");
  const std::string game_id = Agree(ann, bob);
  Start(ann, bob, game_id);
  Connection ann_game = Seated(game_id, "ann");
  Connection bob_game = Seated(game_id, "bob");
  lobby_->Kill();
  lobby_->Wait();
  lobby_.reset();
  game_->ReadStderrUntil("msg=\"link lost\"");
  bob_game.Write(Concede("Player1"));
  game_->ReadStderrUntil("msg=ended game=" + game_id);

  StartLobby();
  game_->ReadStderrUntil("msg=\"link up\" round=2 unsent_results=1");
  lobby_->ReadStderrUntil("msg=\"match ended\" game=" + game_id +
                          " player1=ann player2=bob score=0-0 winner=ann ending=concession");
}

TEST_F(Link, TheBotPlaysTheGamesItAccepts) {
  StartBoth();
  PtyProcess bot({.argv = {QUARBEL_BOT_BIN}, .stderr_to_pipe = true});
  lobby_->ReadStderrUntil("msg=joined name=bot ");
  LobbyPlayer ann("ann");
  ann.conn.Write(Lobby(lobby::InviteData{"ann", "bot"}, lobby::Invite));
  ann.conn.ReadUntil("\"game_id\":\"");
  std::string game_id = ann.conn.ReadUntil("\"");
  game_id.pop_back();
  ann.conn.Write(Lobby(lobby::StartGameData{"", game_id}, lobby::StartGame));
  std::string seat;
  Connection ann_game = Seated(game_id, "ann", &seat);
  EXPECT_EQ(seat, "Player1");
  game_->ReadStderrUntil("paired game=" + game_id + " player1=ann player2=bot");
  ann_game.Write(Concede("Player2"));
  lobby_->ReadStderrUntil("msg=\"match ended\" game=" + game_id +
                          " player1=ann player2=bot score=0-0 winner=bot ending=concession");
}

TEST_F(Link, AGameWhoseSecondPlayerNeverComesEndsUnplayed) {
  StartGame({"--pairing-timeout", "1"});
  StartLobby();
  game_->ReadStderrUntil("msg=\"link synced\"");
  LobbyPlayer ann("ann");
  LobbyPlayer bob("bob");
  const std::string game_id = Agree(ann, bob);
  Start(ann, bob, game_id);
  Connection ann_game = Seated(game_id, "ann");
  EXPECT_NE(ann_game.ReadToEnd().find("\"Message\""), std::string::npos);
  lobby_->ReadStderrUntil("msg=\"match ended\" game=" + game_id +
                          " player1=ann player2=bob score=0-0 winner=\"\" ending=timeout ticks=0");
  // The game is over: bob, late, is not seated on it.
  Connection bob_game = Dial("127.0.0.1:42069");
  bob_game.Write(game_id + ":bob");
  pong::StateUpdate refusal;
  EXPECT_FALSE(pong::Decode(bob_game.ReadToEnd(1s), refusal));
  EXPECT_EQ(refusal.Value, "no game with that id was agreed in the lobby");
}

// Messages a foreign peer might send, and a peer of another user: each is refused and the
// servers go on.
// A peer of the servers' own account that dials the link, with or without a hello, is no
// lobby while one is linked: the lobby keeps its link, and the results are the lobby's.
TEST_F(Link, TheLinkedLobbyKeepsItsLinkAgainstPeersThatDialAfterIt) {
  StartBoth();
  const auto dial_link = [this] {
    support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return Connection(std::move(fd));
  };
  Connection silent = dial_link();  // dials and says nothing
  Connection intruder = dial_link();
  intruder.Write(server_link::EncodeFrame(server_link::Hello{}));
  EXPECT_TRUE(intruder.EndsWithin(1s)) << "a second lobby is taken";
  game_->ReadStderrUntil("msg=\"link refused\" why=\"a lobby is linked already\"");

  // The lobby still announces its games and hears how they ended.
  LobbyPlayer ann("ann");
  LobbyPlayer bob("bob");
  const std::string game_id = Agree(ann, bob);
  Start(ann, bob, game_id);
  Connection ann_game = Seated(game_id, "ann");
  Connection bob_game = Seated(game_id, "bob");
  ann_game.Write(Concede("Player2"));
  EXPECT_TRUE(ann_game.EndsWithin());
  lobby_->ReadStderrUntil("msg=\"match ended\" game=" + game_id);
  EXPECT_TRUE(silent.EndsWithin(6s));
  EXPECT_EQ(game_->Stderr().find("link replaced"), std::string::npos);
  EXPECT_EQ(lobby_->Stderr().find("link lost"), std::string::npos) << lobby_->Stderr();
}

TEST_F(Link, NeitherServerStartsOnALinkFolderOtherAccountsMayWriteTo) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  for (const char* server : {QUARBEL_GAME_BIN, QUARBEL_LOBBY_BIN}) {
    SCOPED_TRACE(server);
    PtyProcess process(PtyOptions{.argv = {server, "--link", path_}, .stderr_to_pipe = true});
    EXPECT_EQ(process.Wait(), ExitStatus::Exited(1));
    EXPECT_NE(process.Stderr().find(dir_ + ": the link's folder is writable by other accounts"),
              std::string::npos)
        << process.Stderr();
  }
}

TEST_F(Link, APeerOfAnotherVersionOrUserIsRefused) {
  StartBoth();
  const auto speak = [this](const std::string& bytes) {
    const support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    char buffer[256];
    while (::recv(fd.get(), buffer, sizeof buffer, 0) > 0) {
    }
  };
  speak(server_link::EncodeFrame(server_link::Hello{server_link::kVersion + 1}));
  game_->ReadStderrUntil(
      "msg=\"link refused\" why=\"the other server speaks version 2, this one 1\"");
  speak(std::string("\0\1\0\0", 4));
  game_->ReadStderrUntil("msg=\"link refused\" why=\"a frame longer than the bound\"");
  // Without a lobby, a peer that never says its hello is let go.
  lobby_->Kill();
  lobby_->Wait();
  lobby_.reset();
  game_->ReadStderrUntil("msg=\"link lost\"");
  speak("");
  game_->ReadStderrUntil("msg=\"link refused\" why=\"no hello in time\"");

  if (::geteuid() != 0) GTEST_SKIP() << "another user's peer needs root to become that user";
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);  // past the file's mode, to the peer check
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(4);
    }
    const std::string hello = server_link::EncodeFrame(server_link::Hello{});
    (void)::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL);
    char buffer[64];
    // Closed (or reset, as its hello went unread) with nothing said: not even the game
    // server's hello.
    ::_exit(::recv(fd.get(), buffer, sizeof buffer, 0) <= 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  game_->ReadStderrUntil("msg=\"link peer refused\" why=\"the peer runs as uid 65534");
}

TEST_F(Link, ASeatOfAnOwnedNameIsTakenOnlyByItsAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "dialing as another account (setpriv) needs root";
  StartBoth();
  LobbyPlayer ann("ann");  // this test's account owns ann and bob now
  LobbyPlayer bob("bob");
  const std::string game_id = Agree(ann, bob);
  // Another account dials the game server as ann and prints what it hears until the close.
  PtyProcess other(PtyOptions{
      .argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash",
               "-c", R"(exec 3<>/dev/tcp/127.0.0.1/42069 && printf %s "$1" >&3 && cat <&3)", "dial",
               game_id + ":ann"},
      .echo = false,
      .map_newlines = false});
  EXPECT_EQ(other.Wait(), ExitStatus::Exited(0));
  pong::StateUpdate refusal;
  EXPECT_FALSE(pong::Decode(other.Output(), refusal)) << Printable(other.Output());
  EXPECT_EQ(refusal.FieldPath, "Message");
  EXPECT_EQ(refusal.Value, "the name ann belongs to another account on this host");
  // The seat is still free for its account.
  std::string seat;
  Connection own = Seated(game_id, "ann", &seat);
  EXPECT_EQ(seat, "Player1");
}

}  // namespace
}  // namespace e2e
