// A game against the bot: the real lobby server, game server and bot, and one client on a
// pseudo-terminal.
#include <regex>
#include <string>

#include "tests/support/harness.hpp"

namespace e2e {
namespace {

PtyOptions Server(std::vector<std::string> argv) {
  return {.argv = std::move(argv), .stderr_to_pipe = true};
}

class Bot : public E2eTest {};

TEST_F(Bot, AcceptsAnInvitationPlaysWhileStayingInTheLobbyAndTakesTheNext) {
  PtyProcess lobby(Server({QUARBEL_LOBBY_BIN}));
  lobby.ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  // Enough points that the match outlasts the wait for a move, whatever the serves.
  PtyProcess game(Server({QUARBEL_GAME_BIN, "--points", "50"}));
  game.ReadStderrUntil("listening address=127.0.0.1:42069");
  PtyProcess bot(Server({QUARBEL_BOT_BIN, "--name", "robo"}));
  lobby.ReadStderrUntil("msg=joined name=robo ");

  PtyProcess ann(
      {.argv = {QUARBEL_CLIENT_BIN}, .echo = false, .map_newlines = false, .stderr_to_pipe = true});
  ann.Write("ann\n");
  ann.ReadUntil("Current Players\n[robo ann]\n");
  ann.Write("invite robo\n");
  ann.ReadUntil("robo accepted your invite. Press Enter to connect to game...\n");
  // The prompt is printed just before its question is queued; a later lobby message shows
  // that it is there to be answered.
  PtyProcess witness(
      {.argv = {QUARBEL_CLIENT_BIN}, .echo = false, .map_newlines = false, .stderr_to_pipe = true});
  witness.Write("carl\n");
  ann.ReadUntil("carl has connected\n");
  ann.Write("\n");
  ann.ReadUntil("Connected to game!\n");
  // The lobby may read carl's invitation before ann's start when both wait on it at once.
  lobby.ReadStderrUntil("msg=\"start game\" name=ann ");
  // The bot plays without leaving the lobby: still listed, and busy.
  witness.Write("invite robo\n");
  witness.ReadUntil("\x1b[31m robo is in a game \x1b[0m\n");

  const std::string paired = game.ReadStderrUntil(" player2=");
  std::smatch seat;
  ASSERT_TRUE(std::regex_search(paired, seat, std::regex("player1=(ann|robo)")))
      << Printable(paired);
  // The bot's paddle, drawn on ann's screen, leaves the middle to meet the ball.
  const std::regex bot_moved(seat[1] == "robo" ? "Player 1 -90 (-?[0-9.e+-]+)\n"
                                               : "Player 2 90 (-?[0-9.e+-]+)\n");
  bool moved = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(20);
       !moved && Clock::now() < deadline;) {
    std::smatch y;
    const std::string line = ann.ReadUntil("\n");
    // A drawing's first line follows the screen reset, so search rather than match whole.
    moved = std::regex_search(line, y, bot_moved) && y[1] != "0";
  }
  EXPECT_TRUE(moved) << "the bot's paddle never moved (player1: " << seat[1] << ")";

  ann.Write("q");
  EXPECT_EQ(ann.Wait(), ExitStatus::Exited(0));
  bot.ReadStderrUntil(" winner=" + std::string(seat[1] == "robo" ? "Player1" : "Player2") + "\n");
  lobby.ReadStderrUntil("msg=\"back from its game\" name=robo ");
  EXPECT_EQ(lobby.Stderr().find("msg=left name=robo"), std::string::npos)
      << Printable(lobby.Stderr());
  EXPECT_EQ(witness.Output().find("robo has disconnected"), std::string::npos);
  // Free again, it takes the next invitation.
  witness.Write("invite robo\n");
  witness.ReadUntil("robo accepted your invite. Press Enter to connect to game...\n");
}

}  // namespace
}  // namespace e2e
