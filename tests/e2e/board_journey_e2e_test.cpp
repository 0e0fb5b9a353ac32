// quarbel-board against the project's own lobby server, game server and bot: a new player's
// road from the lobby through two matches, and spectators of a match the bot plays.

#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/harness.hpp"
#include "tests/support/vterm_screen.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

PtyOptions Server(std::vector<std::string> argv) {
  return {.argv = std::move(argv), .stderr_to_pipe = true};
}

// Waits until the lobby logs that ann and robo are back from their game, each on the lobby
// connection it kept, in either order.
void BothBack(PtyProcess& lobby) {
  bool ann = false, robo = false;
  while (!ann || !robo) {
    const std::string line = lobby.ReadStderrUntil("\n");
    if (!line.ends_with("\n")) return;
    ann = ann || line.find(" msg=\"back from its game\" name=ann ") != std::string::npos;
    robo = robo || line.find(" msg=\"back from its game\" name=robo ") != std::string::npos;
  }
}

class BoardJourney : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }
};

// The match is on the screen: the ball, both paddles (the own one marked) and the status line.
bool ShowsAMatch(const VtermScreen& s) {
  return s.Find("●") && s.Find("█") && s.Find("▒") && s.Contains("(you)") &&
         s.Contains("q concedes");
}

// The status line, above the key line, names the two players (patterns), each beside their
// score on their own side, whichever seat each has.
bool NamesBothPlayers(const VtermScreen& s, const std::string& one, const std::string& other) {
  const std::string status = s.Row(s.rows() - 2);
  auto seated = [&status](const std::string& left, const std::string& right) {
    return std::regex_match(status, std::regex(" " + left + " \\d+ .* \\d+ " + right + " *"));
  };
  return seated(one, other) || seated(other, one);
}

// A spectator's view: the ball, a paddle in each half, none marked as its own, and the names.
bool ShowsTheMatchWatched(const VtermScreen& s) {
  bool left = false, right = false;
  for (int row = 0; row < s.rows(); ++row) {
    for (int col = 0; col < s.cols(); ++col) {
      if (s.At(row, col) != "▒") continue;
      (col < s.cols() / 2 ? left : right) = true;
    }
  }
  return left && right && s.Find("●") && !s.Find("█") && s.Contains("watching") &&
         NamesBothPlayers(s, "ann", "robo");
}

// The game id of the latest match the lobby announced on this screen, empty if none. The
// chat pane, left of the players' pane, may wrap the line before the id.
std::string AnnouncedGame(const VtermScreen& s) {
  std::string chat;
  for (int row = 0; row < s.rows(); ++row) {
    const std::string line = s.Row(row);
    chat += line.substr(0, line.find("│")) + "\n";
  }
  constexpr std::string_view kAnnounced = "started: /watch";
  const std::size_t at = chat.rfind(kAnnounced);
  if (at == std::string::npos) return "";
  const std::size_t from = chat.find_first_not_of(" \n", at + kAnnounced.size());
  if (from == std::string::npos) return "";
  return chat.substr(from, chat.find_first_of(" \n", from) - from);
}

// A result as "<name><ending>" and the rest of its last word, wherever the screen shows one
// (names hold no blank), or empty.
std::string ResultOn(const VtermScreen& s, std::string_view ending) {
  for (int row = 0; row < s.rows(); ++row) {
    const std::string line = s.Row(row);
    const std::size_t end = line.find(ending);
    if (end == std::string::npos || end == 0) continue;
    const std::size_t blank = line.rfind(' ', end - 1);
    const std::size_t begin = blank == std::string::npos ? 0 : blank + 1;
    return line.substr(begin, line.find(' ', end + ending.size()) - begin);
  }
  return "";
}

// The real lobby, a game server playing to `points` and the bot "robo", waiting in the lobby.
struct RealServers {
  explicit RealServers(int points)
      : game(Server({QUARBEL_GAME_BIN, "--points", std::to_string(points)})) {
    lobby.ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
    game.ReadStderrUntil("listening address=127.0.0.1:42069");
    bot = std::make_unique<PtyProcess>(Server({QUARBEL_BOT_BIN, "--name", "robo"}));
    lobby.ReadStderrUntil("msg=joined name=robo ");
  }

  // A board in the lobby under `name`, once the lobby has it and its list shows the bot.
  std::unique_ptr<PtyProcess> Join(const std::string& name) {
    auto board = std::make_unique<PtyProcess>(
        PtyOptions{.argv = {QUARBEL_BOARD_BIN, "--name", name}, .stderr_to_pipe = true});
    lobby.ReadStderrUntil("msg=joined name=" + name + " ");
    return board;
  }

  PtyProcess lobby{Server({QUARBEL_LOBBY_BIN})};
  PtyProcess game;
  std::unique_ptr<PtyProcess> bot;
};

// ann and cy in the lobby with the bot.
struct AnnAndCy {
  explicit AnnAndCy(int points) : servers(points) {}

  RealServers servers;
  std::unique_ptr<PtyProcess> ann = servers.Join("ann");
  VtermScreen ann_screen{*ann};
  std::unique_ptr<PtyProcess> cy = servers.Join("cy");
  VtermScreen cy_screen{*cy};
};

// ann invites the bot and starts the match; ann's screen then shows it.
void StartMatchWithTheBot(PtyProcess& ann, VtermScreen& screen) {
  ASSERT_TRUE(screen.WaitForText("│  robo"));
  ann.Write("invite robo\r");
  ASSERT_TRUE(screen.WaitForText("Press Enter to connect to the game"));
  ann.Write("\r");
  ASSERT_TRUE(screen.WaitFor(ShowsAMatch));
}

TEST_F(BoardJourney, InvitesTheBotPlaysConcedesAndPlaysAgain) {
  RealServers servers(50);
  auto ann_board = servers.Join("ann");
  PtyProcess& ann = *ann_board;
  PtyProcess& lobby = servers.lobby;
  VtermScreen screen(ann);
  ASSERT_TRUE(screen.WaitForText("│  robo"));
  for (int match = 1; match <= 2; ++match) {
    ann.Write("invite robo\r");
    // The question line, not the log line of an earlier match.
    ASSERT_TRUE(screen.WaitForText("Press Enter to connect to the game")) << "match " << match;
    ann.Write("\r");
    ASSERT_TRUE(screen.WaitFor(ShowsAMatch)) << "match " << match;
    // The ball moves.
    const auto first = screen.Find("●");
    EXPECT_TRUE(screen.WaitFor([&](const VtermScreen& s) { return s.Find("●") != first; }));
    ann.Write("w");
    ann.Write("q");
    ASSERT_TRUE(screen.WaitForText("You conceded the game")) << "match " << match;
    // Back in the lobby on the same connection, and the bot back to be invited again.
    BothBack(lobby);
    ASSERT_TRUE(screen.WaitForText("│  robo")) << "match " << match;
    EXPECT_FALSE(screen.Contains("* robo"));
    // Keys that follow the match's last key closely are taken as the game's still.
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_EQ(lobby.Stderr().find("msg=left name=ann"), std::string::npos) << "ann left the lobby";
  ann.Write("quit\r");
  EXPECT_EQ(ann.Wait(), ExitStatus::Exited(0));
}

// One spectator by /watch in the lobby, one by --watch with the announced id: both see the
// match ann plays against the bot, with both names, and the same result as ann.
TEST_F(BoardJourney, SpectatorsSeeTheMatchAndItsResult) {
  AnnAndCy people(2);
  auto& [servers, ann, ann_screen, cy, cy_screen] = people;
  StartMatchWithTheBot(*ann, ann_screen);
  // The names come from the game server's "Names" record.
  EXPECT_TRUE(ann_screen.WaitFor(
      [](const VtermScreen& s) { return NamesBothPlayers(s, "ann \\(you\\)", "robo"); }));

  ASSERT_TRUE(cy_screen.WaitFor([](const VtermScreen& s) { return !AnnouncedGame(s).empty(); }));
  const std::string game_id = AnnouncedGame(cy_screen);
  cy->Write("/watch\r");
  PtyProcess dee({.argv = {QUARBEL_BOARD_BIN, "--watch", game_id}});
  VtermScreen dee_screen(dee);
  for (VtermScreen* spectator : {&cy_screen, &dee_screen}) {
    EXPECT_TRUE(spectator->WaitFor(ShowsTheMatchWatched));
  }

  // Two points end the match.
  ASSERT_TRUE(ann_screen.WaitFor(
      [](const VtermScreen& s) { return !ResultOn(s, " wins 2-").empty(); }, 60s));
  const std::string result = ResultOn(ann_screen, " wins 2-");
  EXPECT_TRUE(std::regex_match(result, std::regex("(ann|robo) wins 2-[01]"))) << result;
  EXPECT_TRUE(dee_screen.WaitForText(result));
  EXPECT_TRUE(cy_screen.WaitForText(result));
  // --watch leaves with the result once it has been shown.
  EXPECT_EQ(dee.Wait(7s), ExitStatus::Exited(0));
  EXPECT_NE(dee.Output().find(result + "\r\n"), std::string::npos);
  // cy watched from the lobby and is back in it.
  EXPECT_TRUE(cy_screen.WaitFor([](const VtermScreen& s) { return s.Contains("Players"); }, 7s));
}

// The bot vanishes mid-match: ann and a spectator are told who left, by name.
TEST_F(BoardJourney, PlayerAndSpectatorAreToldWhoLeft) {
  AnnAndCy people(50);
  auto& [servers, ann, ann_screen, cy, cy_screen] = people;
  StartMatchWithTheBot(*ann, ann_screen);
  ASSERT_TRUE(cy_screen.WaitFor([](const VtermScreen& s) { return !AnnouncedGame(s).empty(); }));
  cy->Write("/watch " + AnnouncedGame(cy_screen) + "\r");
  ASSERT_TRUE(cy_screen.WaitFor(ShowsTheMatchWatched));

  servers.bot->Kill(SIGKILL);
  for (VtermScreen* screen : {&ann_screen, &cy_screen}) {
    EXPECT_TRUE(screen->WaitFor([](const VtermScreen& s) {
      return ResultOn(s, " left the game") == "robo left the game";
    }));
  }
  // Both are back in the lobby, where the result stays in the log.
  for (VtermScreen* screen : {&ann_screen, &cy_screen}) {
    EXPECT_TRUE(screen->WaitFor([](const VtermScreen& s) { return s.Contains("Players"); }, 7s));
    EXPECT_TRUE(screen->Contains("robo left the game"));
  }
  ann->Write("quit\r");
  EXPECT_EQ(ann->Wait(), ExitStatus::Exited(0));
}

}  // namespace
}  // namespace e2e
