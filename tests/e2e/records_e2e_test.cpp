// Match history and ratings with the real servers and clients: what a match writes, what the
// lobby tells from it, and a database that fails under the servers.
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/link/frame_reader.hpp"
#include "internal/server/link/wire.hpp"
#include "internal/store/database.hpp"
#include "internal/store/history.hpp"
#include "tests/support/harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// With echo and newline mapping off, the pty passes the client's bytes through as written, so
// tests match lines that end in a bare "\n" and never see their own input come back. Standard
// error goes to a pipe, which keeps it out of Output.
PtyOptions Client() {
  return {
      .argv = {QUARBEL_CLIENT_BIN}, .echo = false, .map_newlines = false, .stderr_to_pipe = true};
}

// Newline mapping stays on here, unlike for Client, which is why the printed tables are expected
// with "\r\n". The servers' log is read from the separate standard error pipe.
PtyOptions Server(std::vector<std::string> argv) {
  return {.argv = std::move(argv), .stderr_to_pipe = true};
}

// A failed open marks the test as failed without stopping it, so the caller still has to reckon
// with a null pointer, as Rows does.
std::unique_ptr<store::Database> Open(const std::string& path) {
  support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
  EXPECT_FALSE(db.error) << db.error.Text();
  return std::move(db.value);
}

// Rated matches as the game server would have written them: `winner` beat `loser` 5-2.
void Played(const std::string& path, std::vector<std::pair<std::string, std::string>> matches) {
  std::unique_ptr<store::Database> db = Open(path);
  int game = 0;
  for (const auto& [winner, loser] : matches) {
    // The ids come out as "old1", "old2" and so on. They must not begin with "g", or Rows would
    // return these prepared matches along with the ones a test plays.
    const store::MatchRecord match{.game_id = "old" + std::to_string(++game),
                                   .player1 = {winner, 5, 1000},
                                   .player2 = {loser, 2, 1001},
                                   .started_ms = 0,
                                   .ended_ms = 0,
                                   .winner = 1,
                                   .ending = store::Ending::kPoints,
                                   .ticks = 0};
    // A failed ASSERT leaves only this helper; the calling test goes on with fewer matches than it
    // asked for.
    ASSERT_FALSE(store::RecordMatch(*db, match).error);
  }
}

struct Row {
  std::string game_id, player1, player2;
  std::int64_t score1, score2, winner;
  std::string ending;
  std::int64_t ticks, rated;
};

std::vector<Row> Rows(const std::string& path) {
  std::unique_ptr<store::Database> db = Open(path);
  std::vector<Row> rows;
  if (!db) return rows;
  // The LIKE pattern keeps to ids such as "g1" and leaves out those Played writes. Sorting by id
  // gives the order of insertion, which the tests with two games compare. The column numbers read
  // below follow this SELECT list, so both change together.
  support::Result<store::Statement> query = db->Prepare(
      "SELECT game_id, player1, player2, score1, score2, winner, ending, ticks, rated "
      "FROM matches WHERE game_id LIKE 'g%' ORDER BY id");
  store::Statement& row = query.value;
  // Anything but a row ends the loop, so callers assert the number of rows before they index into
  // the result.
  while (row.Next().value == store::Statement::Step::kRow) {
    rows.push_back({row.Text(0), row.Text(1), row.Text(2), row.Integer(3), row.Integer(4),
                    row.Integer(5), row.Text(6), row.Integer(7), row.Integer(8)});
  }
  return rows;
}

// A player on a raw socket of the game server.
Connection Player(std::string_view opening) {
  Connection conn = Dial("127.0.0.1:42069");
  conn.Write(opening);
  return conn;
}

// ann and bob play game `game`; bob concedes at once, so ann wins 0-0 by concession.
void BobConcedes(const std::string& game) {
  // ann has to be connected and answered before bob dials, because the order of arrival decides
  // who is Player1, and the concession below names Player1 as the winner.
  Connection ann = Player(game + ":ann");
  ann.ReadUntil(R"("FieldPath":"Message")");  // waiting for bob: ann is Player1
  Connection bob = Player(game + ":bob");
  bob.ReadUntil("isPlayer1");
  // bob has read a record from the server by now, so the match has both players when the
  // concession arrives. A player concedes by naming the other one as "Winner".
  bob.Write(pong::Encode(pong::StateUpdate{"Winner", "Player1"}).value);
  // Both connections have ended when this returns, but that says nothing about the database yet;
  // callers wait for a log line before they look at the rows.
  EXPECT_TRUE(ann.EndsWithin());
  EXPECT_TRUE(bob.EndsWithin());
}

// Whether `server` logs `text` within kWait, before or after what was read of its log so far.
bool Logged(PtyProcess& server, std::string_view text) {
  // The whole log is searched on each round, not just the part after the read cursor, since the
  // line may already have been passed by an earlier ReadStderrUntil.
  const auto deadline = Clock::now() + kWait;
  while (server.Stderr().find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Gives each test one database path shared by both servers. The servers start only on request, so
// a test can fill the database first, and they sit in optionals so that one can be stopped and
// started again in mid-test.
class Records : public E2eTest {
 protected:
  std::string db_path() const { return state_folder() / "records/quarbel.db"; }
  void SetUp() override {
    E2eTest::SetUp();
    // The database has a folder of its own so that tests can delete it or change its mode while
    // the rest of the state folder, such as the link socket, stays as it is.
    ASSERT_EQ(::mkdir((state_folder() / "records").c_str(), 0700), 0);
  }
  // Returns only once the server listens, so a Dial right after it finds the port open.
  void StartGame() {
    game_.emplace(Server({QUARBEL_GAME_BIN, "--db", db_path()}));
    game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  }
  void StartLobby() {
    lobby_.emplace(Server({QUARBEL_LOBBY_BIN, "--db", db_path()}));
    lobby_->ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  }
  // Waits for the prompt before typing, and stops at the line that ends the client's start.
  // Whatever the lobby says after that, such as the welcome, is left for the caller to read.
  static void Join(PtyProcess& client, const std::string& name) {
    client.ReadUntil("Please enter your username\n");
    client.Write(name + "\n");
    client.ReadUntil("Waiting for an exit message\n");
  }

  std::optional<PtyProcess> game_;
  std::optional<PtyProcess> lobby_;
};

TEST_F(Records, AMatchWritesOneRowWithHowItEnded) {
  StartGame();
  BobConcedes("g1");
  // The row is read through a second connection to the database, so the test first waits for the
  // server to say it has recorded the game.
  game_->ReadStderrUntil("msg=recorded game=g1 rated=no");
  const std::vector<Row> rows = Rows(db_path());
  ASSERT_EQ(rows.size(), 1u);
  const Row& row = rows[0];
  EXPECT_EQ(row.game_id, "g1");
  EXPECT_EQ(row.player1, "ann");
  EXPECT_EQ(row.player2, "bob");
  EXPECT_EQ(row.score1, 0);
  EXPECT_EQ(row.score2, 0);
  EXPECT_EQ(row.winner, 1);
  EXPECT_EQ(row.ending, "concession");
  EXPECT_GE(row.ticks, 0);
  EXPECT_EQ(row.rated, 0);  // guests: neither name is owned
}

TEST_F(Records, AJoinIsWelcomedWithItsRecordAndQuestionsAreAnsweredToTheAskerAlone) {
  // ann beats bob, loses to cat, then beats cat: ann stands at 2-1, cat at 1-1 and bob at 0-1. The
  // expected ratings 1516, 1500 and 1484 still add up to 4500, three times the 1500 a new name
  // begins with.
  Played(db_path(), {{"ann", "bob"}, {"cat", "ann"}, {"ann", "cat"}});
  StartLobby();
  PtyProcess ann(Client());
  Join(ann, "ann");
  ann.ReadUntil("lobby : Welcome back ann: 2 wins, 1 loss, rating 1516, rank 1 of 3\n");
  PtyProcess dan(Client());
  Join(dan, "dan");
  dan.ReadUntil("lobby : Welcome dan: no matches yet\n");
  // Moves ann's cursor past dan's arrival. The exact comparison below covers everything from the
  // cursor on, so this line would otherwise be part of it.
  ann.ReadUntil("dan has connected\n");

  ann.Write("chat !top\n");
  EXPECT_EQ(ann.ReadUntil("bob 1484, 0 wins, 1 loss\n"),
            "lobby : Top 3 of 3:\n"
            "lobby : 1. ann 1516, 2 wins, 1 loss\n"
            "lobby : 2. cat 1500, 1 win, 1 loss\n"
            "lobby : 3. bob 1484, 0 wins, 1 loss\n");
  ann.Write("chat !me\n");
  ann.ReadUntil("lobby : ann: 2 wins, 1 loss, rating 1516, rank 1 of 3\n");
  // What dan sees next is ann's chat after the questions: neither they nor the answers.
  ann.Write("chat over\n");
  // ReadUntil returns all text since dan's welcome, so equality with this single line proves that
  // nothing else reached dan in between.
  EXPECT_EQ(dan.ReadUntil("ann : over\n"), "ann : over\n");
}

TEST_F(Records, TopPrintsTheTableWhileTheServersRun) {
  Played(db_path(), {{"ann", "bob"}});
  StartLobby();
  StartGame();
  // Runs as a third process on the same database while both servers are up, prints the table and
  // exits without serving.
  PtyProcess top(Server({QUARBEL_LOBBY_BIN, "--db", db_path(), "--top"}));
  EXPECT_EQ(top.Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(top.Output(),
            "Top 2 of 2:\r\n1. ann 1516, 1 win, 0 losses\r\n"
            "2. bob 1484, 0 wins, 1 loss\r\n");
  // The heading gives the rows shown out of all ranked names, so a limit of 1 turns "Top 2 of 2"
  // into "Top 1 of 2".
  PtyProcess one(Server({QUARBEL_LOBBY_BIN, "--db", db_path(), "--top", "1"}));
  EXPECT_EQ(one.Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(one.Output(), "Top 1 of 2:\r\n1. ann 1516, 1 win, 0 losses\r\n");
}

TEST_F(Records, AVanishedDatabaseKeepsTheMatchesGoingAndTheResultLandsWhenItIsBack) {
  StartGame();
  // Removed once the server has made it.
  const auto made_by = Clock::now() + kWait;
  // The log line StartGame waits for does not prove that the file exists yet, hence the polling,
  // bounded by kWait.
  while (!std::filesystem::exists(db_path()) && Clock::now() < made_by) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(std::filesystem::exists(db_path()));
  // The server may still be making the files beside it (its journal); removed until it is gone.
  for (std::error_code error; std::filesystem::exists(state_folder() / "records");) {
    // The overload with an error code does not throw when a file appears during the removal; the
    // loop simply tries again.
    std::filesystem::remove_all(state_folder() / "records", error);
  }
  BobConcedes("g1");
  EXPECT_TRUE(Logged(*game_, "results kept in memory"));
  BobConcedes("g2");  // the server still plays
  // The server must not have made the folder again by itself, or the results would land before the
  // test puts it back.
  EXPECT_FALSE(std::filesystem::exists(db_path()));
  ASSERT_EQ(::mkdir((state_folder() / "records").c_str(), 0700), 0);
  // g2 is the later of the two kept results. Once it is reported, the checks below expect both
  // rows, in the order played.
  game_->ReadStderrUntil("msg=recorded game=g2");
  const std::vector<Row> rows = Rows(db_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].game_id, "g1");
  EXPECT_EQ(rows[1].game_id, "g2");
  // The first and the last occurrence are at the same place only if the line was logged once,
  // although two games ended without a database.
  EXPECT_EQ(game_->Stderr().find("results kept in memory"),
            game_->Stderr().rfind("results kept in memory"))
      << "logged once";
}

TEST_F(Records, AReadOnlyDatabaseKeepsTheMatchesGoingAndTheResultLandsWhenWritable) {
  namespace fs = std::filesystem;
  const fs::path folder = state_folder() / "records";
  // The returned pointer is dropped at the end of the statement, so the database is closed again
  // before its mode changes.
  Open(db_path());  // made, at the latest version, before it turns read-only
  std::vector<std::string> argv = {QUARBEL_GAME_BIN, "--db", db_path()};
  if (::geteuid() == 0) {
    // Root writes whatever the modes say, so the server runs as nobody.
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
    // Goes in front of the existing arguments, so setpriv drops to the other account and then runs
    // the game server with its own options unchanged.
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    // The other account needs execute permission on the state folder to reach "records" inside it.
    fs::permissions(state_folder().path(), fs::perms::others_exec, fs::perm_options::add);
  }
  // Both modes matter: SQLite writes to the database file and also creates its journal beside it,
  // so the folder and the file are each closed to writing, before the server starts.
  fs::permissions(folder, fs::perms(0555));
  fs::permissions(db_path(), fs::perms(0444));
  game_.emplace(Server(argv));
  game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  BobConcedes("g1");
  EXPECT_TRUE(Logged(*game_, "results kept in memory"));
  BobConcedes("g2");  // the server still plays
  // Write access is opened to everyone because the running server may belong to neither the owner
  // nor the group of these files.
  fs::permissions(folder, fs::perms(0777));
  fs::permissions(db_path(), fs::perms(0666));
  game_->ReadStderrUntil("msg=recorded game=g2");
  const std::vector<Row> rows = Rows(db_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].game_id, "g1");
  EXPECT_EQ(rows[1].game_id, "g2");
}

// Plays the lobby on the game server's link socket: announces game g1 with ann (Player1) and
// bob as owned by two accounts, then hands on the results the game server reports.
class OwnersLobby {
 public:
  // Connects while the socket still blocks, so the connection stands before anything is written.
  // The greeting, the announcement of g1 and the end of the sync then go out in that order in a
  // single write.
  OwnersLobby(const std::string& path, std::uint32_t ann, std::uint32_t bob) {
    support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left out of the copy, so the path ends in a null
    // byte.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);  // as a Connection's reads expect
    conn_.emplace(std::move(fd));
    conn_->Write(server_link::EncodeFrame(server_link::Hello{}) +
                 server_link::EncodeFrame(server_link::Announcement{
                     "g1", {server_link::Seat{"ann", ann}, server_link::Seat{"bob", bob}}}) +
                 server_link::EncodeFrame(server_link::Synced{}));
  }

  std::optional<match::MatchResult> NextResult() {
    std::optional<match::MatchResult> result;
    while (!result) {
      const std::string bytes = conn_->ReadSome();
      if (bytes.empty()) return std::nullopt;
      reader_.Push(bytes, [&](std::string_view frame) {
        support::Result<server_link::Message> message = server_link::DecodeMessage(frame);
        EXPECT_FALSE(message.error) << message.error.Text();
        if (auto* ended = std::get_if<match::MatchResult>(&message.value)) result = *ended;
      });
    }
    return result;
  }

 private:
  std::optional<Connection> conn_;
  server_link::FrameReader reader_;
};

TEST_F(Records, AMatchOfTwoOwnedNamesMovesBothRatingsAndTheLobbyHearsThem) {
  // The game server seats an owned name only for its account: bob plays as another one.
  if (::geteuid() != 0) GTEST_SKIP() << "playing as a second account (setpriv) needs root";
  constexpr std::uint32_t kBob = 65534;
  const std::string link = state_folder() / "link.sock";
  game_.emplace(Server({QUARBEL_GAME_BIN, "--db", db_path(), "--link", link}));
  game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  OwnersLobby lobby(link, ::getuid(), kBob);
  game_->ReadStderrUntil("msg=\"link synced\"");
  Connection ann = Player("g1:ann");
  ann.ReadUntil(R"("FieldPath":"Message")");  // waiting for bob: ann is Player1
  // bob's opening text, then, after its first record, its concession.
  PtyProcess bob(PtyOptions{
      .argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash",
               "-c",
               R"(exec 3<>/dev/tcp/127.0.0.1/42069 && printf %s "$1" >&3 &&
                  IFS= read -r -d } -t 5 first <&3 && printf %s "$2" >&3 && cat <&3 >/dev/null)",
               "bob", "g1:bob", pong::Encode(pong::StateUpdate{"Winner", "Player1"}).value},
      .echo = false,
      .map_newlines = false});
  EXPECT_TRUE(ann.EndsWithin());
  EXPECT_EQ(bob.Wait(), ExitStatus::Exited(0));
  const std::optional<match::MatchResult> result = lobby.NextResult();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->winner, 0u);
  EXPECT_EQ(result->ratings[0], (match::RatingMove{1500, 1516}));
  EXPECT_EQ(result->ratings[1], (match::RatingMove{1500, 1484}));
  const std::vector<Row> rows = Rows(db_path());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rated, 1);
  EXPECT_EQ(rows[0].ending, "concession");
  PtyProcess top(Server({QUARBEL_LOBBY_BIN, "--db", db_path(), "--top"}));
  EXPECT_EQ(top.Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(top.Output(),
            "Top 2 of 2:\r\n1. ann 1516, 1 win, 0 losses\r\n2. bob 1484, 0 wins, 1 loss\r\n");
}

TEST_F(Records, TheResultReachesTheLobbyAndTheWinnersNextWelcomeCountsIt) {
  const std::string link = state_folder() / "link.sock";
  // The game server comes first because it is the side that listens on the link socket. Waiting
  // for the sync afterwards makes sure the two are joined before anyone is invited.
  game_.emplace(Server({QUARBEL_GAME_BIN, "--db", db_path(), "--link", link}));
  game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  lobby_.emplace(Server({QUARBEL_LOBBY_BIN, "--db", db_path(), "--link", link}));
  lobby_->ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  game_->ReadStderrUntil("msg=\"link synced\"");

  PtyProcess ann(Client());
  PtyProcess bob(Client());
  PtyProcess carl(Client());
  Join(ann, "ann");
  Join(bob, "bob");
  Join(carl, "carl");
  // carl joined last, so once ann sees this line all three are in the lobby.
  ann.ReadUntil("carl has connected\n");
  ann.Write("invite bob\n");
  bob.ReadUntil("Type y to accept...\n");
  ann.Write("chat over to you\n");  // the question is queued once a later message is shown
  bob.ReadUntil("ann : over to you\n");
  bob.Write("y\n");
  ann.ReadUntil("Press Enter to connect to game...\n");
  carl.Write("chat go\n");  // likewise for the Enter
  ann.ReadUntil("carl : go\n");
  ann.Write("\n");
  // Both screens show the starting positions before bob types, so the "q" goes to a running game
  // and the score is still 0-0.
  for (PtyProcess* player : {&ann, &bob}) player->ReadUntil("Player 1 -90 0\nPlayer 2 90 0\n");
  bob.Write("q");  // bob concedes: ann, the inviter and Player1, wins 0-0
  // carl takes no part in the match, so this line shows that the result went from the game server
  // over the link to the lobby and on to a bystander.
  carl.ReadUntil("lobby : ann beat bob 0-0, bob conceded (unrated)\n");
  EXPECT_EQ(ann.Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(bob.Wait(), ExitStatus::Exited(0));

  PtyProcess again(Client());
  Join(again, "ann");
  // The win is counted, but an unrated match brings neither a rating nor a rank.
  again.ReadUntil("lobby : Welcome back ann: 1 win, 0 losses, unrated\n");
}

// The house's bot is the house's, not its account's: a match against it is rated even for a
// name of the account that runs it, as under scripts/play.
TEST_F(Records, AMatchAgainstTheHouseBotOfOnesOwnAccountIsRated) {
  const std::string link = state_folder() / "link.sock";
  game_.emplace(Server({QUARBEL_GAME_BIN, "--db", db_path(), "--link", link}));
  game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  lobby_.emplace(Server({QUARBEL_LOBBY_BIN, "--db", db_path(), "--link", link, "--house-name",
                         "bot", "--house-account", std::to_string(::getuid())}));
  lobby_->ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  game_->ReadStderrUntil("msg=\"link synced\"");
  PtyProcess bot(Server({QUARBEL_BOT_BIN}));
  lobby_->ReadStderrUntil("msg=joined name=bot");

  PtyProcess ann(Client());
  PtyProcess carl(Client());
  Join(ann, "ann");
  Join(carl, "carl");
  ann.Write("invite bot\n");
  ann.ReadUntil("bot accepted your invite. Press Enter to connect to game...\n");
  carl.Write("chat go\n");  // the question is queued once a later message is shown
  ann.ReadUntil("carl : go\n");
  ann.Write("\n");
  ann.ReadUntil("Player 1 -90 0\n");
  // The same lines are drawn while ann waits for the bot, when a concession counts for nothing.
  game_->ReadStderrUntil("msg=paired ");
  ann.Write("q");  // ann concedes to the bot
  carl.ReadUntil("lobby : bot beat ann 0-0, ann conceded (bot 1516 +16, ann 1484 -16)\n");
  EXPECT_EQ(ann.Wait(), ExitStatus::Exited(0));
}

TEST_F(Records, AnOwnedNameStaysItsAccountsAcrossRestartsUntilReleased) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another account (setpriv) needs root";
  PtyOptions other = Client();
  other.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                QUARBEL_CLIENT_BIN};
  // Tries to join under `name` from the second account and tells whether the lobby's refusal names
  // it. The client's exit is awaited before its output is searched, so the text is complete.
  const auto refused = [&](const std::string& name) {
    PtyProcess client(other);
    client.ReadUntil("Please enter your username\n");
    client.Write(name + "\n");
    client.ReadStderrUntil("disconnected from lobby\n");
    EXPECT_EQ(client.Wait(), ExitStatus::Exited(2));
    return client.Output().find(" the name " + name +
                                " belongs to another account on this host ") != std::string::npos;
  };
  StartLobby();
  {
    PtyProcess ann(Client());  // this test's account
    Join(ann, "ann");
    // The client is destroyed at the end of this block. The log has to show the join first, and
    // then the departure, before the lobby is stopped.
    lobby_->ReadStderrUntil("msg=joined name=ann ");
  }
  lobby_->ReadStderrUntil("msg=left name=ann ");
  // The new lobby process shares only the database with the old one, so a refusal after this
  // proves that ownership is stored there.
  lobby_.reset();
  StartLobby();
  EXPECT_TRUE(refused("ann"));
  // Upper and lower case do not make a different name: "Ann" is refused because "ann" is owned.
  EXPECT_TRUE(refused("Ann"));
  // Shows that the second account can join under a free name, so the refusals above are about the
  // name and not the account.
  PtyProcess fresh(other);
  Join(fresh, "fresh");
  fresh.Kill();

  // A separate process releases the name in the database while the lobby keeps running, and the
  // lobby has to honour it without a restart.
  PtyProcess release(Server({QUARBEL_LOBBY_BIN, "--db", db_path(), "--release-name", "ann"}));
  EXPECT_EQ(release.Wait(), ExitStatus::Exited(0));
  PtyProcess taken(other);
  Join(taken, "ann");
  // Stops at "Welcome" because the rest depends on the record; being greeted at all is what shows
  // that the name was accepted.
  taken.ReadUntil("lobby : Welcome");
}

// A database the game server cannot write (here its folder is missing; a full disk is the
// same to it) keeps the result waiting, not the lobby: it hears the match end at once, and the
// record lands once the database is back.
TEST_F(Records, TheLobbyHearsAResultWhileTheDatabaseCannotTakeIt) {
  const std::string link = state_folder() / "link.sock";
  const std::string waiting = state_folder() / "later/quarbel.db";
  game_.emplace(Server({QUARBEL_GAME_BIN, "--db", waiting, "--link", link}));
  game_->ReadStderrUntil("listening address=127.0.0.1:42069");
  OwnersLobby lobby(link, ::getuid(), ::getuid());
  game_->ReadStderrUntil("msg=\"link synced\"");
  BobConcedes("g1");
  const auto ended = Clock::now();
  const std::optional<match::MatchResult> result = lobby.NextResult();
  ASSERT_TRUE(result);
  EXPECT_LT(Clock::now() - ended, 4500ms);
  EXPECT_EQ(result->game_id, "g1");
  EXPECT_EQ(result->winner, std::optional<std::size_t>(0));
  EXPECT_FALSE(result->ratings[0]);
  ASSERT_EQ(::mkdir((state_folder() / "later").c_str(), 0700), 0);
  game_->ReadStderrUntil("msg=recorded game=g1");
  EXPECT_EQ(Rows(waiting).size(), 1u);
}

// Results waiting for the database when the server is told to stop go to the spool beside
// it, and the next start writes them.
TEST_F(Records, ResultsWaitingAtAStopAreSpooledAndWrittenAtTheNextStart) {
  // A folder where the database should be: it cannot be opened, as a full or broken disk.
  ASSERT_EQ(::mkdir(db_path().c_str(), 0700), 0);
  StartGame();
  BobConcedes("g1");
  BobConcedes("g2");
  EXPECT_TRUE(Logged(*game_, "results kept in memory"));
  game_->Kill(SIGTERM);
  game_->Wait();
  EXPECT_NE(game_->Stderr().find("msg=\"results spooled\""), std::string::npos) << game_->Stderr();
  game_.reset();

  ASSERT_EQ(::rmdir(db_path().c_str()), 0);
  StartGame();
  EXPECT_TRUE(Logged(*game_, "msg=recorded game=g2 spooled=yes"));
  const std::vector<Row> rows = Rows(db_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].game_id, "g1");
  EXPECT_EQ(rows[1].game_id, "g2");
  EXPECT_EQ(rows[1].ending, "concession");
  EXPECT_EQ(rows[1].winner, 1);
  EXPECT_FALSE(std::filesystem::exists(db_path() + ".spool"));
}

// What the lobby first answers a name sent by the local account `uid` with: the player list
// ("\n{...") or an error, the connection kept open for as long as the result lives.
struct NameAnswer {
  Connection conn;
  std::string first;
};
NameAnswer JoinAs(uid_t uid, const std::string& name) {
  const int before = ::setfsuid(uid);
  Connection conn = Dial("127.0.0.1:12345");
  ::setfsuid(static_cast<uid_t>(before));
  conn.Write(lobby::Marshal(lobby::NameData{name}, lobby::Name).value);
  std::string first = conn.ReadSome();
  return {std::move(conn), std::move(first)};
}

constexpr uid_t kOtherAccount = 60000;

// A database that cannot be read cannot tell an owned name from a free one: the lobby refuses
// names it has not seen owned, rather than give one away.
TEST_F(Records, ANameTheDatabaseCannotTellTheOwnerOfIsRefusedNotGivenAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "a player of another account needs root";
  StartLobby();
  {
    const NameAnswer ann = JoinAs(::getuid(), "ann");
    ASSERT_EQ(ann.first.front(), lobby::CurrentlyConnected);
  }
  lobby_->ReadStderrUntil("msg=left name=ann ");
  lobby_.reset();
  // Its header overwritten, and its log gone (which would give the header back): the file is
  // no database any more.
  std::filesystem::remove(db_path() + "-wal");
  std::filesystem::remove(db_path() + "-shm");
  {
    const support::UniqueFd fd(::open(db_path().c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const std::string garbage(100, '\x5a');
    ASSERT_EQ(::pwrite(fd.get(), garbage.data(), garbage.size(), 0), 100);
  }
  StartLobby();
  const std::string unchecked =
      lobby::Marshal(lobby::ErrorData{"the lobby could not check that name, please try again"},
                     lobby::Error)
          .value;
  EXPECT_EQ(JoinAs(kOtherAccount, "ann").first, unchecked);
  EXPECT_EQ(JoinAs(kOtherAccount, "Ann").first, unchecked);
  EXPECT_TRUE(Logged(*lobby_, "msg=\"name not checked\""));
}

TEST_F(Records, AnAccountOwnsAFewNamesAndItsNamesPastThemAreNobodys) {
  if (::geteuid() != 0) GTEST_SKIP() << "a player of another account needs root";
  StartLobby();
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "n" + std::to_string(i);
    const NameAnswer mine = JoinAs(::getuid(), name);
    ASSERT_EQ(mine.first.front(), lobby::CurrentlyConnected) << name;
    EXPECT_TRUE(Logged(*lobby_, "msg=joined name=" + name + " "));
  }
  // Five are this account's; the sixth is anyone's.
  EXPECT_EQ(JoinAs(kOtherAccount, "n1").first,
            lobby::Marshal(lobby::ErrorData{"the name n1 belongs to another account on this host"},
                           lobby::Error)
                .value);
  EXPECT_EQ(JoinAs(kOtherAccount, "n6").first.front(), lobby::CurrentlyConnected);
}

}  // namespace
}  // namespace e2e
