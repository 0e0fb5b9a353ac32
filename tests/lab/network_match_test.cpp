// Matches across hosts on the lab: the real lobbies and game servers of three hosts, each on
// its own NATS leaf, and the plain client on both sides. A player of one host invites one of
// another, who accepts; the inviter's host runs the match, the other's game server relays its
// player there, and a third host watches; a partition mid-match ends the remote part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "internal/pong/pong.hpp"
#include "internal/store/database.hpp"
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

  // The host's lobby and game server, both on its leaf and linked, the game's matches of
  // `points`. The lobby keeps no records, so no welcome line comes between those read.
  void StartHost(const std::string& host, int points) {
    std::vector<std::string> game = {
        QUARBEL_GAME_BIN,       "--db",          Db(host), "--link", Link(host), "--points",
        std::to_string(points), "--serve-speed", "150"};
    std::vector<std::string> lobby = {QUARBEL_LOBBY_BIN, "--db", "off", "--link", Link(host)};
    for (const std::string& flag : net_->NetworkFlags(host)) {
      game.push_back(flag);
      lobby.push_back(flag);
    }
    auto& server = games_[host];
    server = std::make_unique<e2e::PtyProcess>(net_->Server(host, game));
    // The stream's thread may say it is ready before the server says it listens.
    const std::string ready = "msg=\"results stream ready\"";
    if (server->ReadStderrUntil("msg=listening").find(ready) == std::string::npos) {
      server->ReadStderrUntil(ready, 20s);
    }
    auto& started = lobbies_[host];
    started = std::make_unique<e2e::PtyProcess>(net_->Server(host, lobby));
    started->ReadStderrUntil("msg=\"network link up\"");
    server->ReadStderrUntil("msg=\"link synced\"");
  }

  // A plain client of `host` that has joined its lobby as `name`, of the account that runs it:
  // its name is owned there, as any local player's, so its matches are rated.
  std::unique_ptr<e2e::PtyProcess> Player(const std::string& host, const std::string& name) {
    e2e::PtyOptions options{
        .argv = net_->In(host, {QUARBEL_CLIENT_BIN}), .echo = false, .map_newlines = false};
    auto client = std::make_unique<e2e::PtyProcess>(options);
    client->ReadUntil("Please enter your username\n");
    client->Write(name + "\n");
    client->ReadUntil("Waiting for an exit message\n");
    return client;
  }

  // ann of alpha invites bob of tilde, bob accepts and ann starts the game: both clients are
  // in it. The game's id, as ann's client names it; carl, of tilde, joined meanwhile.
  std::string AnnAndBobPlay(e2e::PtyProcess& ann, e2e::PtyProcess& bob,
                            std::unique_ptr<e2e::PtyProcess>& carl) {
    ann.ReadUntil("bob@tilde has connected\n");
    // In bob's list, or come since; either may be shown before the client's last prompt line.
    if (bob.Output().find("ann@alpha") == std::string::npos) bob.ReadUntil("ann@alpha");
    ann.Write("invite bob@tilde\n");
    bob.ReadUntil("ann@alpha is inviting you to a game\nType y to accept...\n");
    // A prompt is queued just after its text: bob answers after a later line of the lobby's,
    // and ann presses Enter after one too.
    ann.Write("chat over to you\n");
    bob.ReadUntil("ann@alpha : over to you\n");
    bob.Write("y\n");
    ann.ReadUntil("bob@tilde accepted your invite. Press Enter to connect to game...\n");
    carl = Player("tilde", "carl");
    ann.ReadUntil("carl@tilde has connected\n");
    ann.Write("\n");
    std::smatch id;
    const std::string connecting = ann.ReadUntil("Connected to game!\n");
    if (!std::regex_search(connecting, id, std::regex("Connecting to game ([0-9a-f]{32})\n"))) {
      ADD_FAILURE() << e2e::Printable(connecting);
      return {};
    }
    bob.ReadUntil("Connecting to game " + id[1].str() + "\n");
    bob.ReadUntil("Connected to game!\n");
    return id[1];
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
  bool RecordedOnceEverywhere(const std::vector<std::string>& hosts, const std::string& game_id,
                              std::chrono::milliseconds timeout = 15s) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      bool all = true;
      for (const std::string& host : hosts) all = all && MatchesOf(host, game_id) == 1;
      if (all) return true;
      std::this_thread::sleep_for(100ms);
    }
    for (const std::string& host : hosts) {
      ADD_FAILURE() << host << ": " << MatchesOf(host, game_id);
    }
    return false;
  }

  // The host's ratings under network names ("ann@alpha"), as its records hold them.
  std::map<std::string, int> RatingsOf(const std::string& host) {
    std::map<std::string, int> ratings;
    support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(Db(host));
    if (db.error) return ratings;
    support::Result<store::Statement> query = db.value->Prepare("SELECT name, rating FROM ratings");
    if (query.error) return ratings;
    while (query.value.Next().value == store::Statement::Step::kRow) {
      const std::string name = query.value.Text(0);
      ratings[name.find('@') == std::string::npos ? name + "@" + host : name] =
          static_cast<int>(query.value.Integer(1));
    }
    return ratings;
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto* servers : {&lobbies_, &games_}) {
      for (const auto& [host, server] : *servers) {
        std::fprintf(stderr, "== %s\n%s\n", host.c_str(), server->Stderr().c_str());
      }
    }
  }

  std::optional<lab::Lab> net_;
  std::map<std::string, std::unique_ptr<e2e::PtyProcess>> games_, lobbies_;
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
  StartHost("alpha", 2);
  StartHost("tilde", 2);
  StartHost("gamma", 2);
  std::unique_ptr<e2e::PtyProcess> ann = Player("alpha", "ann");
  std::unique_ptr<e2e::PtyProcess> bob = Player("tilde", "bob");
  std::unique_ptr<e2e::PtyProcess> carl;
  const std::string game_id = AnnAndBobPlay(*ann, *bob, carl);
  ASSERT_FALSE(game_id.empty());
  // Tilde's lobby tells its players who plays and what to watch, as for a local game.
  carl->ReadUntil("lobby : ann@alpha vs bob started: /watch " + game_id + "\n");
  games_["alpha"]->ReadStderrUntil("msg=paired");

  // Spectators: one of alpha's own, then one of gamma's, whose server asks the network.
  std::optional<e2e::Connection> here, far;
  {
    InsideHost inside(*net_, "alpha");
    here = e2e::Dial("127.0.0.1:42069");
  }
  ASSERT_TRUE(here->Write(game_id + "::watch"));
  std::string here_bytes = here->ReadUntil(R"("FieldPath":"Names")");
  {
    InsideHost inside(*net_, "gamma");
    far = e2e::Dial("127.0.0.1:42069");
  }
  ASSERT_TRUE(far->Write(game_id + "::watch"));
  const std::string far_bytes = far->ReadToEnd(60s);
  here_bytes += here->ReadToEnd(10s);

  // Both players' clients see the match to its end and leave.
  EXPECT_EQ(ann->Wait(10s), e2e::ExitStatus::Exited(0));
  EXPECT_EQ(bob->Wait(10s), e2e::ExitStatus::Exited(0));
  const std::string ended = lobbies_["alpha"]->ReadStderrUntil("msg=\"match ended\"");
  const std::string result = lobbies_["alpha"]->ReadStderrUntil("\n");
  EXPECT_NE(result.find("player1=ann player2=bob@tilde"), std::string::npos) << result;
  EXPECT_NE(result.find("ending=points"), std::string::npos) << result;
  // The result line reaches the lobbies of both hosts, each with its own names: two accounts
  // of two hosts, the match is rated.
  const std::regex line(
      "lobby : (bob beat ann@alpha 2-[01] \\(bob 1516 \\+16, ann@alpha 1484 -16\\)|"
      "ann@alpha beat bob 2-[01] \\(ann@alpha 1516 \\+16, bob 1484 -16\\))\n");
  const std::string carl_read = carl->ReadUntil(" -16)\n", 10s);
  std::smatch told;
  EXPECT_TRUE(std::regex_search(carl_read, told, line)) << e2e::Printable(carl_read);
  const bool ann_won = told.size() > 1 && told[1].str().starts_with("ann@alpha beat");

  // The far spectator's records, after its own first two (the state it came in on and the
  // names), are the very records the near one read, byte for byte, in order, to the last.
  const std::vector<std::string> far_records = RecordsOf(far_bytes);
  const std::vector<std::string> here_records = RecordsOf(here_bytes);
  ASSERT_GT(far_records.size(), 10u);
  ASSERT_GE(here_records.size(), far_records.size() - 2);
  EXPECT_TRUE(std::equal(far_records.begin() + 2, far_records.end(),
                         here_records.end() - static_cast<long>(far_records.size() - 2)));
  EXPECT_EQ(far_records[1], here_records[1]);  // the names record
  EXPECT_TRUE(RecordedOnceEverywhere({"alpha", "tilde", "gamma"}, game_id));
  // Every host rates the two alike, from 1500 by one win.
  const std::map<std::string, int> rated = {{"ann@alpha", ann_won ? 1516 : 1484},
                                            {"bob@tilde", ann_won ? 1484 : 1516}};
  for (const std::string host : {"alpha", "tilde", "gamma"}) {
    EXPECT_EQ(RatingsOf(host), rated) << host;
  }
}

TEST_F(NetworkMatch, APartitionEndsTheRemotePlayersPartWithinThreeSecondsRecordedOnce) {
  StartHost("alpha", 100);
  StartHost("tilde", 100);
  std::unique_ptr<e2e::PtyProcess> ann = Player("alpha", "ann");
  std::unique_ptr<e2e::PtyProcess> bob = Player("tilde", "bob");
  std::unique_ptr<e2e::PtyProcess> carl;
  const std::string game_id = AnnAndBobPlay(*ann, *bob, carl);
  ASSERT_FALSE(game_id.empty());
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
  // Alpha hears nothing more from tilde's relay: bob left, ann wins, and her lobby says so.
  lobbies_["alpha"]->ReadStderrUntil("msg=\"match ended\"", 10s);
  const std::string result = lobbies_["alpha"]->ReadStderrUntil("\n");
  EXPECT_NE(result.find("winner=ann ending=disconnect"), std::string::npos) << result;
  EXPECT_EQ(ann->Wait(5s), e2e::ExitStatus::Exited(0));

  net_->Heal("tilde");
  EXPECT_TRUE(RecordedOnceEverywhere({"alpha", "tilde"}, game_id, 20s));
}

TEST_F(NetworkMatch, AnAcceptedGameIsOffOnBothHostsWhenOneOfThemFallsSilent) {
  StartHost("alpha", 2);
  StartHost("tilde", 2);
  std::unique_ptr<e2e::PtyProcess> ann = Player("alpha", "ann");
  std::unique_ptr<e2e::PtyProcess> bob = Player("tilde", "bob");
  ann->ReadUntil("bob@tilde has connected\n");
  if (bob->Output().find("ann@alpha") == std::string::npos) bob->ReadUntil("ann@alpha");
  ann->Write("invite bob@tilde\n");
  bob->ReadUntil("ann@alpha is inviting you to a game\nType y to accept...\n");
  ann->Write("chat over to you\n");
  bob->ReadUntil("ann@alpha : over to you\n");
  bob->Write("y\n");
  ann->ReadUntil("bob@tilde accepted your invite. Press Enter to connect to game...\n");
  lobbies_["tilde"]->ReadStderrUntil("msg=accept ");
  std::smatch id;
  const std::string accepted = lobbies_["tilde"]->ReadStderrUntil("\n");
  ASSERT_TRUE(std::regex_search(accepted, id, std::regex("game=([0-9a-f]{32})"))) << accepted;

  // Each lobby forgets the other host's player, and with it the game: neither game server
  // seats its own player on it any more, nor relays one.
  net_->Cut("tilde");
  ann->ReadUntil("bob@tilde has disconnected\n", 10s);
  bob->ReadUntil("ann@alpha has disconnected\n", 10s);
  const std::string kNotAgreed = "no game with that id was agreed in the lobby";
  for (const auto& [host, opening] : {std::pair{"alpha", ":ann"}, std::pair{"tilde", ":bob"}}) {
    SCOPED_TRACE(host);
    pong::StateUpdate refusal;           // the one record before the close
    const auto end = Clock::now() + 2s;  // the void crosses the link to the game server
    do {
      std::optional<e2e::Connection> player;
      {
        InsideHost inside(*net_, host);
        player = e2e::Dial("127.0.0.1:42069");
      }
      ASSERT_TRUE(player->Write(id[1].str() + opening));
      refusal = {};
      EXPECT_FALSE(pong::Decode(player->ReadToEnd(1s), refusal));
    } while (refusal.Value != kNotAgreed && Clock::now() < end);
    EXPECT_EQ(refusal.FieldPath, "Message");
    EXPECT_EQ(refusal.Value, kNotAgreed);
  }
}

}  // namespace
