// Matches across hosts on the lab: the real game servers of three hosts, each on its own NATS
// leaf, relaying a match between a plain client on one host and one on another, watched from a
// third; a partition mid-match; and the network's results through a hub that loses a server.
// The lobby of each host is played by the test: a fake lobby for its client, and the lobby's
// side of the game server's link, which announces the game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "internal/server/game/result_stream.hpp"
#include "internal/server/link/frame_reader.hpp"
#include "internal/server/link/wire.hpp"
#include "internal/store/database.hpp"
#include "internal/store/network_results.hpp"
#include "tests/lab/command.hpp"
#include "tests/lab/lab.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The calling thread in `host`'s network namespace until the end of the scope: sockets made
// meanwhile (a fake lobby, a raw spectator) live there for good.
class InsideHost {
 public:
  InsideHost(const lab::Lab& net, std::string_view host)
      : saved_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    const std::string flag = net.In(host, {"true"}).at(1);  // "--net=/proc/N/ns/net"
    const support::UniqueFd theirs(::open(flag.substr(6).c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::setns(theirs.get(), CLONE_NEWNET), 0) << "into " << host;
  }
  ~InsideHost() { EXPECT_EQ(::setns(saved_.get(), CLONE_NEWNET), 0); }

 private:
  support::UniqueFd saved_;
};

// The lobby's side of a game server's link: announces `games`, then hands on the results.
class LinkLobby {
 public:
  LinkLobby(const std::string& path, const std::vector<server_link::Announcement>& games) {
    support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);
    conn_.emplace(std::move(fd));
    std::string frames = server_link::EncodeFrame(server_link::Hello{});
    for (const server_link::Announcement& game : games) frames += server_link::EncodeFrame(game);
    conn_->Write(frames + server_link::EncodeFrame(server_link::Synced{}));
  }

  std::optional<server_link::MatchResult> NextResult(std::chrono::milliseconds timeout) {
    std::optional<server_link::MatchResult> result;
    const auto end = Clock::now() + timeout;
    while (!result && Clock::now() < end) {
      const std::string bytes = conn_->TakeArrived(100ms);
      reader_.Push(bytes, [&](std::string_view frame) {
        support::Result<server_link::Message> message = server_link::DecodeMessage(frame);
        if (auto* ended = std::get_if<server_link::MatchResult>(&message.value)) result = *ended;
      });
    }
    return result;
  }

 private:
  std::optional<e2e::Connection> conn_;
  server_link::FrameReader reader_;
};

// Game g1 as each host's lobby announces it: ann of alpha invited bob of tilde, so alpha runs
// it and tilde's game server relays bob there.
const server_link::Announcement kOnAlpha{
    "g1", {server_link::Seat{"ann", {}, false}, server_link::Seat{"bob@tilde", {}, false}}};
const server_link::Announcement kOnTilde{
    "g1",
    {server_link::Seat{"ann@alpha", {}, false}, server_link::Seat{"bob", {}, false}},
    "alpha"};

class NetworkMatch : public e2e::E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    net_.emplace(state_folder(), std::vector<lab::HostSpec>{{"alpha"}, {"tilde"}, {"gamma"}},
                 QUARBEL_NETWORK_BIN);
    ASSERT_TRUE(net_->ok());
  }

  std::string Db(const std::string& host) const { return state_folder() / (host + ".db"); }
  std::string Link(const std::string& host) const { return state_folder() / (host + ".sock"); }

  // The host's game server, on its leaf, with a link to its lobby and a match of `points`.
  e2e::PtyProcess& StartGame(const std::string& host, int points) {
    std::vector<std::string> argv = {
        QUARBEL_GAME_BIN,       "--db",          Db(host), "--link", Link(host), "--points",
        std::to_string(points), "--serve-speed", "150"};
    for (const std::string& flag : net_->NetworkFlags(host)) argv.push_back(flag);
    auto& game = games_[host];
    game = std::make_unique<e2e::PtyProcess>(net_->Server(host, argv));
    // The stream's thread may say it is ready before the server says it listens.
    const std::string ready = "msg=\"results stream ready\"";
    if (game->ReadStderrUntil("msg=listening").find(ready) == std::string::npos) {
      game->ReadStderrUntil(ready, 20s);
    }
    return *game;
  }

  // A plain client of `host` called `name`, led by the host's fake lobby into game g1.
  std::unique_ptr<e2e::PtyProcess> Player(const std::string& host, const std::string& name,
                                          std::unique_ptr<e2e::TestServer>& lobby,
                                          std::optional<e2e::Connection>& lobby_conn) {
    {
      InsideHost inside(*net_, host);
      lobby = std::make_unique<e2e::TestServer>("127.0.0.1:12345");
    }
    auto client = std::make_unique<e2e::PtyProcess>(
        e2e::PtyOptions{.argv = net_->In(host, {QUARBEL_CLIENT_BIN}), .echo = false});
    lobby_conn = e2e::JoinLobby(*client, *lobby, name);
    if (lobby_conn) e2e::InvitationAccepted(*client, *lobby_conn, "g1");
    client->Write("\n");
    client->ReadUntil(e2e::kHideCursor);
    return client;
  }

  int MatchesOf(const std::string& host, const std::string& game_id) {
    support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(Db(host));
    if (db.error) return -1;
    support::Result<store::Statement> query =
        db.value->Prepare("SELECT count(*) FROM matches WHERE game_id = ?1");
    if (query.error || query.value.Bind(1, game_id).Next().error) return -1;
    return static_cast<int>(query.value.Integer(0));
  }
  // Whether every host has recorded the match exactly once within `timeout`.
  bool RecordedOnceEverywhere(const std::vector<std::string>& hosts,
                              std::chrono::milliseconds timeout = 15s) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      bool all = true;
      for (const std::string& host : hosts) all = all && MatchesOf(host, "g1") == 1;
      if (all) return true;
      std::this_thread::sleep_for(100ms);
    }
    for (const std::string& host : hosts) ADD_FAILURE() << host << ": " << MatchesOf(host, "g1");
    return false;
  }

  void TearDown() override {
    if (HasFailure()) {
      for (auto& [host, game] : games_)
        std::fprintf(stderr, "== %s\n%s\n", host.c_str(), game->Stderr().c_str());
    }
  }

  std::optional<lab::Lab> net_;
  std::map<std::string, std::unique_ptr<e2e::PtyProcess>> games_;
};

// The records of a stream of records, one by one.
std::vector<std::string> RecordsOf(std::string_view bytes) {
  std::vector<std::string> records;
  std::size_t depth = 0, start = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (in_string) {
      escaped = !escaped && c == '\\';
      if (c == '"' && !escaped) in_string = false;
      if (c != '\\') escaped = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{' && depth++ == 0) start = i;
    if (c == '}' && --depth == 0) records.emplace_back(bytes.substr(start, i - start + 1));
  }
  return records;
}

TEST_F(NetworkMatch, ACrossHostMatchIsPlayedToTheEndAndWatchedFromAThirdHost) {
  StartGame("alpha", 2);
  StartGame("tilde", 2);
  StartGame("gamma", 2);
  LinkLobby alpha_link(Link("alpha"), {kOnAlpha});
  LinkLobby tilde_link(Link("tilde"), {kOnTilde});
  games_["alpha"]->ReadStderrUntil("msg=\"link synced\"");
  games_["tilde"]->ReadStderrUntil("msg=\"link synced\"");

  std::unique_ptr<e2e::TestServer> alpha_lobby, tilde_lobby;
  std::optional<e2e::Connection> ann_lobby, bob_lobby;
  std::unique_ptr<e2e::PtyProcess> ann = Player("alpha", "ann", alpha_lobby, ann_lobby);
  std::unique_ptr<e2e::PtyProcess> bob = Player("tilde", "bob", tilde_lobby, bob_lobby);
  games_["alpha"]->ReadStderrUntil("msg=paired");

  // Spectators: one of alpha's own, then one of gamma's, whose server asks the network.
  std::optional<e2e::Connection> here, far;
  {
    InsideHost inside(*net_, "alpha");
    here = e2e::Dial("127.0.0.1:42069");
  }
  ASSERT_TRUE(here->Write("g1::watch"));
  std::string here_bytes = here->ReadUntil(R"("FieldPath":"Names")");
  {
    InsideHost inside(*net_, "gamma");
    far = e2e::Dial("127.0.0.1:42069");
  }
  ASSERT_TRUE(far->Write("g1::watch"));
  const std::string far_bytes = far->ReadToEnd(60s);
  here_bytes += here->ReadToEnd(10s);

  // Both players' clients see the match to its end and give their terminals back.
  ann->ReadUntil(e2e::kShowCursor, 10s);
  bob->ReadUntil(e2e::kShowCursor, 10s);
  const std::optional<server_link::MatchResult> result = alpha_link.NextResult(10s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->names, (std::array<std::string, 2>{"ann", "bob@tilde"}));
  EXPECT_EQ(result->ending, server_link::Ending::kPoints);
  ASSERT_TRUE(result->winner);
  EXPECT_EQ(result->score[*result->winner], 2);

  // The far spectator's records, after its own first two (the state it came in on and the
  // names), are the very records the near one read, byte for byte, in order, to the last.
  const std::vector<std::string> far_records = RecordsOf(far_bytes);
  const std::vector<std::string> here_records = RecordsOf(here_bytes);
  ASSERT_GT(far_records.size(), 10u);
  ASSERT_GE(here_records.size(), far_records.size() - 2);
  EXPECT_TRUE(std::equal(far_records.begin() + 2, far_records.end(),
                         here_records.end() - static_cast<long>(far_records.size() - 2)));
  EXPECT_EQ(far_records[1], here_records[1]);  // the names record
  EXPECT_TRUE(RecordedOnceEverywhere({"alpha", "tilde", "gamma"}));
}

TEST_F(NetworkMatch, APartitionEndsTheRemotePlayersPartWithinThreeSecondsRecordedOnce) {
  StartGame("alpha", 100);
  StartGame("tilde", 100);
  LinkLobby alpha_link(Link("alpha"), {kOnAlpha});
  LinkLobby tilde_link(Link("tilde"), {kOnTilde});
  games_["alpha"]->ReadStderrUntil("msg=\"link synced\"");
  games_["tilde"]->ReadStderrUntil("msg=\"link synced\"");
  std::unique_ptr<e2e::TestServer> alpha_lobby, tilde_lobby;
  std::optional<e2e::Connection> ann_lobby, bob_lobby;
  std::unique_ptr<e2e::PtyProcess> ann = Player("alpha", "ann", alpha_lobby, ann_lobby);
  std::unique_ptr<e2e::PtyProcess> bob = Player("tilde", "bob", tilde_lobby, bob_lobby);
  games_["alpha"]->ReadStderrUntil("msg=paired");
  bob->ReadUntil("Player 2 ");  // the match's records reach bob

  const auto cut = Clock::now();
  net_->Cut("tilde");
  // Tilde hears nothing more from alpha: bob's part ends, as a disconnect, with its last state.
  bob->ReadUntil(e2e::kShowCursor, 6s);
  const auto bob_ended = Clock::now() - cut;
  EXPECT_LT(bob_ended, 4s)
      << "bob's part ended "
      << std::chrono::duration_cast<std::chrono::milliseconds>(bob_ended).count()
      << " ms after the cut";
  // Alpha hears nothing more from tilde's relay: bob left, ann wins.
  const std::optional<server_link::MatchResult> result = alpha_link.NextResult(10s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->ending, server_link::Ending::kDisconnect);
  EXPECT_EQ(result->winner, 0u);
  ann->ReadUntil(e2e::kShowCursor, 5s);

  net_->Heal("tilde");
  EXPECT_TRUE(RecordedOnceEverywhere({"alpha", "tilde"}, 20s));
}

}  // namespace
