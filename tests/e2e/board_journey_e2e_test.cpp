// quarbel-board against the project's own lobby server, game server and bot: a new player's
// road from the lobby through two matches.

#include <stdlib.h>

#include <string>

#include "tests/support/harness.hpp"
#include "tests/support/vterm_screen.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

PtyOptions Server(std::vector<std::string> argv) {
  return {.argv = std::move(argv), .stderr_to_pipe = true};
}

// Waits until the lobby logs that ann has joined and robo is free (joined, or back from its
// game on the lobby connection it kept), in either order.
void BothJoin(PtyProcess& lobby) {
  bool ann = false, robo = false;
  while (!ann || !robo) {
    const std::string line = lobby.ReadStderrUntil("\n");
    if (!line.ends_with("\n")) return;
    ann = ann || line.find(" msg=joined name=ann ") != std::string::npos;
    robo = robo || line.find(" msg=joined name=robo ") != std::string::npos ||
           line.find(" msg=\"back from its game\" name=robo ") != std::string::npos;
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

TEST_F(BoardJourney, InvitesTheBotPlaysConcedesAndPlaysAgain) {
  PtyProcess lobby(Server({QUARBEL_LOBBY_BIN}));
  lobby.ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  PtyProcess game(Server({QUARBEL_GAME_BIN, "--points", "50"}));
  game.ReadStderrUntil("listening address=127.0.0.1:42069");
  PtyProcess bot(Server({QUARBEL_BOT_BIN, "--name", "robo"}));
  lobby.ReadStderrUntil("msg=joined name=robo ");

  PtyProcess ann({.argv = {QUARBEL_BOARD_BIN, "--name", "ann"}, .stderr_to_pipe = true});
  VtermScreen screen(ann);
  lobby.ReadStderrUntil("msg=joined name=ann ");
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
    // Back in the lobby under the same name, and the bot back to be invited again.
    BothJoin(lobby);
    ASSERT_TRUE(screen.WaitForText("│  robo")) << "match " << match;
  }
  ann.Write("quit\r");
  EXPECT_EQ(ann.Wait(), ExitStatus::Exited(0));
}

}  // namespace
}  // namespace e2e
