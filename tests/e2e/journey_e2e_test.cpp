// A whole game between two people: the real lobby server, game server and two clients on
// pseudo-terminals, from the invitation to the concession.
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.hpp"

namespace e2e {
namespace {

PtyOptions Client() {
  return {
      .argv = {QUARBEL_CLIENT_BIN}, .echo = false, .map_newlines = false, .stderr_to_pipe = true};
}

// The lobbies here keep no records: a welcome line would come between the lines the tests read.
PtyOptions Server(std::vector<std::string> argv) {
  return {.argv = std::move(argv), .stderr_to_pipe = true};
}

class Journey : public E2eTest {
 protected:
  // A client that has joined the lobby as `name`.
  static void Join(PtyProcess& client, const std::string& name) {
    client.ReadUntil("Please enter your username\n");
    client.Write(name + "\n");
    client.ReadUntil("Waiting for an exit message\n");
  }
  // ann and then bob join; ann has seen bob come.
  static void BothJoin(PtyProcess& ann, PtyProcess& bob) {
    Join(ann, "ann");
    Join(bob, "bob");
    ann.ReadUntil("bob has connected\n");
  }
  // ann invites bob and bob accepts. A prompt is printed just before its question is queued,
  // so bob answers only after a later message from the lobby, which shows that it is there.
  static void BobAcceptsAnnsInvitation(PtyProcess& ann, PtyProcess& bob) {
    ann.Write("invite bob\n");
    bob.ReadUntil("ann is inviting you to a game\nType y to accept...\n");
    ann.Write("chat over to you\n");
    bob.ReadUntil("ann : over to you\n");
    bob.Write("y\n");
    ann.ReadUntil("bob accepted your invite. Press Enter to connect to game...\n");
  }
};

TEST_F(Journey, AnnInvitesBobBothPlayEachSeesTheOthersMovesAndAnnConcedes) {
  PtyProcess lobby(Server({QUARBEL_LOBBY_BIN, "--db", "off"}));
  lobby.ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  PtyProcess game(Server({QUARBEL_GAME_BIN}));
  game.ReadStderrUntil("listening address=127.0.0.1:42069");

  PtyProcess ann(Client());
  PtyProcess bob(Client());
  BothJoin(ann, bob);

  const termios ann_in_lobby = ann.Termios();
  BobAcceptsAnnsInvitation(ann, bob);
  // The Enter, too, waits for a later message from the lobby.
  PtyProcess carl(Client());
  Join(carl, "carl");
  ann.ReadUntil("carl has connected\n");
  ann.Write("\n");

  // Both reach the game on their own: ann by her Enter, bob by the lobby's word.
  for (PtyProcess* client : {&ann, &bob}) {
    const std::string before = client->ReadUntil("Connected to game!\n");
    EXPECT_TRUE(std::regex_search(before, std::regex("Connecting to game [0-9a-f]{32}\n")))
        << Printable(before);
    client->ReadUntil("Player 1 -90 0\nPlayer 2 90 0\n");
  }

  // Whoever connected first is Player1.
  const std::string paired = game.ReadStderrUntil(" player2=");
  const std::smatch seat = [&] {
    std::smatch m;
    std::regex_search(paired, m, std::regex("paired game=[0-9a-f]{32} player1=(ann|bob)"));
    return m;
  }();
  ASSERT_FALSE(seat.empty()) << Printable(game.Stderr());
  const bool ann_is_player1 = seat[1] == "ann";
  const std::string ann_line = ann_is_player1 ? "Player 1 -90 " : "Player 2 90 ";
  const std::string bob_line = ann_is_player1 ? "Player 2 90 " : "Player 1 -90 ";

  // Each move shows in the other's drawing.
  ann.Write("w");
  bob.ReadUntil(ann_line + "1\n");
  bob.Write("\x1b[B");
  ann.ReadUntil(bob_line + "-1\n");

  ann.Write("q");
  EXPECT_EQ(ann.Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(bob.Wait(), ExitStatus::Exited(0));
  const std::string bob_seat = ann_is_player1 ? "Player2" : "Player1";
  game.ReadStderrUntil("winner=" + bob_seat + " message=\"ann concedes\"");
  // The terminal is as ann's client found it.
  EXPECT_EQ(TermiosDifferences(ann.Termios(), ann_in_lobby), "");
}

TEST_F(Journey, AnUnansweredInvitationIsShownAsDeclined) {
  PtyProcess lobby(Server({QUARBEL_LOBBY_BIN, "--invite-timeout", "1", "--db", "off"}));
  lobby.ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  PtyProcess ann(Client());
  PtyProcess bob(Client());
  BothJoin(ann, bob);
  ann.Write("invite bob\n");
  ann.ReadUntil("Invite sent to bob \nWaiting for response...\n");
  const auto sent = Clock::now();
  EXPECT_EQ(ann.ReadUntil("\n"), "bob declined your game invite\n");
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(900));
  // bob's late yes finds no invitation, and bob is back at typing lobby lines.
  bob.ReadUntil("Type y to accept...\n");
  bob.Write("y\n");
  EXPECT_EQ(bob.ReadUntil("The game did not start.\n"),
            "Waiting for the game to start...\n\x1b[31m no invitation from ann \x1b[0m\n"
            "The game did not start.\n");
  bob.Write("chat hello\n");
  ann.ReadUntil("bob : hello\n");
}

TEST_F(Journey, AnInviterWhosePartnerLeftIsDrawnTheFieldAndLetGo) {
  PtyProcess lobby(Server({QUARBEL_LOBBY_BIN, "--db", "off"}));
  lobby.ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
  PtyProcess game(Server({QUARBEL_GAME_BIN, "--pairing-timeout", "2"}));
  game.ReadStderrUntil("listening address=127.0.0.1:42069");
  PtyProcess ann(Client());
  PtyProcess bob(Client());
  BothJoin(ann, bob);
  BobAcceptsAnnsInvitation(ann, bob);
  bob.Kill();  // gone after accepting
  ann.ReadUntil("bob has disconnected\n");
  ann.Write("\n");
  ann.ReadUntil("Connected to game!\n");
  const auto entered = Clock::now();
  ann.ReadUntil("Player 1 -90 0\nPlayer 2 90 0\n");  // drawn at once, with nobody to play
  EXPECT_EQ(ann.Wait(std::chrono::seconds(10)), ExitStatus::Exited(0));
  EXPECT_GE(Clock::now() - entered, std::chrono::milliseconds(1500));
  game.ReadStderrUntil("released peer=");
}

}  // namespace
}  // namespace e2e
