// Lobbies of several hosts as one lobby: each host of the lab (tests/lab) runs its own NATS
// leaf and lobby, and the plain client, unchanged, dials its own host's lobby.
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/lab/lab.hpp"
#include "tests/support/harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class Network : public E2eTest {
 protected:
  // The lab's hosts: sdf's link is 50 ms longer each way.
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    lab_.emplace(state_folder(), std::vector<lab::HostSpec>{{"tilde", 0ms}, {"sdf", 50ms}},
                 QUARBEL_NETWORK_BIN);
    ASSERT_TRUE(lab_->ok());
  }

  // What the lobbies logged, to tell why a test failed.
  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto& [host, lobby] : lobbies_) {
      std::cerr << "--- lobby of " << host << "\n" << lobby->Stderr();
    }
  }

  // The host's lobby on the network, once it listens and has its link.
  PtyProcess& Lobby(const std::string& host, std::vector<std::string> more = {}) {
    std::vector<std::string> argv{QUARBEL_LOBBY_BIN, "--db", "off"};
    for (const std::string& flag : lab_->NetworkFlags(host)) argv.push_back(flag);
    argv.insert(argv.end(), more.begin(), more.end());
    auto lobby = std::make_unique<PtyProcess>(lab_->Server(host, argv));
    lobby->ReadStderrUntil("msg=listening address=127.0.0.1:12345\n");
    lobby->ReadStderrUntil("msg=\"network link up\"");
    lobbies_.emplace_back(host, std::move(lobby));
    return *lobbies_.back().second;
  }

  // A plain client on `host` that has joined as `name`, run by the account `uid` when given.
  std::unique_ptr<PtyProcess> Player(const std::string& host, const std::string& name,
                                     std::optional<int> uid = std::nullopt) {
    std::vector<std::string> argv{QUARBEL_CLIENT_BIN};
    if (uid) {
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid", std::to_string(*uid), "--regid",
                                 std::to_string(*uid), "--clear-groups"});
    }
    PtyOptions options = lab_->Server(host, argv);
    options.echo = false;
    options.map_newlines = false;
    auto client = std::make_unique<PtyProcess>(options);
    client->ReadUntil("Please enter your username\n");
    client->Write(name + "\n");
    client->ReadUntil("Waiting for an exit message\n");
    return client;
  }

  std::optional<lab::Lab> lab_;
  std::vector<std::pair<std::string, std::unique_ptr<PtyProcess>>> lobbies_;
};

// How often `text` is in `output`.
std::size_t Count(const std::string& output, std::string_view text) {
  std::size_t count = 0;
  for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(Network, PlayersOfOtherHostsAreListedChatWithThemAndAreInvited) {
  Lobby("tilde");
  Lobby("sdf");
  auto ann = Player("tilde", "ann");
  auto bob = Player("sdf", "bob");
  ann->ReadUntil("bob@sdf has connected\n");
  bob->ReadUntil("ann@tilde has connected\n");
  auto carl = Player("sdf", "carl");
  carl->ReadUntil("Current Players\n[");
  EXPECT_NE(carl->ReadUntil("]\n").find("ann@tilde"), std::string::npos);

  // Each sender's lines in the order sent.
  for (int i = 0; i < 10; ++i) ann->Write("chat line " + std::to_string(i) + "\n");
  for (int i = 0; i < 10 && !HasFailure(); ++i) {
    bob->ReadUntil("ann@tilde : line " + std::to_string(i) + "\n");
  }
  bob->Write("chat hi ann\n");
  ann->ReadUntil("bob@sdf : hi ann\n");

  ann->Write("invite bob@sdf\n");
  bob->ReadUntil("ann@tilde is inviting you to a game\n");
  ann->Write("invite bob@sdf\n");
  ann->ReadUntil("you have invited bob@sdf already");
  ann->Write("invite nobody@sdf\n");
  ann->ReadUntil("no player named nobody@sdf");
  // The accept reaches the inviter's host, which runs the game: its lobby gives ann the id.
  // The answer is taken once its question is queued: after a later message.
  ann->Write("chat over to you\n");
  bob->ReadUntil("ann@tilde : over to you\n");
  bob->Write("y\n");
  ann->ReadUntil("bob@sdf accepted your invite. Press Enter to connect to game...\n");

  carl.reset();
  ann->ReadUntil("carl@sdf has disconnected\n");
}

TEST_F(Network, AnInvitedPlayerWithTooManyInvitationsIsAnsweredByItsOwnLobby) {
  Lobby("tilde");
  Lobby("sdf");
  auto bob = Player("sdf", "bob");
  std::vector<std::unique_ptr<PtyProcess>> inviters;
  for (int i = 0; i < 6; ++i) {
    // Each of its own account, as one account invites a player once.
    inviters.push_back(Player("tilde", "p" + std::to_string(i), 2000 + i));
    inviters.back()->ReadUntil("bob@sdf");
    bob->ReadUntil("p" + std::to_string(i) + "@tilde has connected\n");
  }
  for (int i = 0; i < 5; ++i) {
    inviters[i]->Write("invite bob@sdf\n");
    bob->ReadUntil("p" + std::to_string(i) + "@tilde is inviting you to a game\n");
  }
  inviters[5]->Write("invite bob@sdf\n");
  inviters[5]->ReadUntil("bob@sdf has too many invitations");
}

TEST_F(Network, NamesWithAnAtAreRefusedOnANetworkedLobby) {
  Lobby("tilde");
  PtyOptions options = lab_->Server("tilde", {QUARBEL_CLIENT_BIN});
  options.echo = false;
  options.map_newlines = false;
  PtyProcess mallory(options);
  mallory.ReadUntil("Please enter your username\n");
  mallory.Write("bob@sdf\n");
  mallory.ReadUntil("a name must not hold @ on a networked lobby");
}

TEST_F(Network, ACutHostSeesTheOthersLeaveAndComeBackOnceWithoutGhosts) {
  Lobby("tilde");
  Lobby("sdf");
  auto ann = Player("tilde", "ann");
  auto bob = Player("sdf", "bob");
  ann->ReadUntil("bob@sdf has connected\n");
  bob->ReadUntil("ann@tilde has connected\n");

  lab_->Cut("tilde");
  const auto cut = std::chrono::steady_clock::now();
  ann->ReadUntil("bob@sdf has disconnected\n", 10s);
  bob->ReadUntil("ann@tilde has disconnected\n", 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - cut, 10s);
  // Alone, each lobby still works for its own.
  auto dave = Player("tilde", "dave");
  ann->ReadUntil("dave has connected\n");

  lab_->Heal("tilde");
  ann->ReadUntil("bob@sdf has connected\n", 15s);
  bob->ReadUntil("ann@tilde has connected\n", 15s);
  bob->ReadUntil("dave@tilde has connected\n", 5s);
  auto erin = Player("sdf", "erin");
  erin->ReadUntil("Current Players\n[");
  const std::string list = erin->ReadUntil("]\n");
  EXPECT_EQ(Count(list, "ann@tilde"), 1u) << list;
  EXPECT_EQ(Count(list, "dave@tilde"), 1u) << list;
  EXPECT_EQ(Count(ann->Output(), "bob@sdf has connected"), 2u);
}

TEST_F(Network, ALobbyThatRestartsIsKnownAgainAndItsOldPlayersAreGone) {
  Lobby("tilde");
  Lobby("sdf");
  auto ann = Player("tilde", "ann");
  auto bob = Player("sdf", "bob");
  ann->ReadUntil("bob@sdf has connected\n");
  lobbies_.back().second->Kill();
  lobbies_.pop_back();
  Lobby("sdf");
  auto carl = Player("sdf", "carl");
  // Asked who is there, tilde tells the new lobby at once: ann is in carl's player list, which
  // may come before the client's own "Waiting" line, or joins it right after.
  const auto told = std::chrono::steady_clock::now() + kWait;
  while (carl->Output().find("ann@tilde") == std::string::npos &&
         std::chrono::steady_clock::now() < told) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(carl->Output().find("ann@tilde"), std::string::npos) << carl->Output();
  ann->ReadUntil("bob@sdf has disconnected\n");
  ann->ReadUntil("carl@sdf has connected\n");
}

TEST_F(Network, APlayerInAGameOnItsOwnHostIsInAGameForTheOthers) {
  Lobby("tilde");
  const std::string link = state_folder() / "sdf/link.sock";
  PtyProcess game(lab_->Server("sdf", {QUARBEL_GAME_BIN, "--link", link, "--db", "off"}));
  game.ReadStderrUntil("listening");
  Lobby("sdf", {"--link", link});
  auto ann = Player("tilde", "ann");
  auto carl = Player("sdf", "carl");
  auto dave = Player("sdf", "dave");
  ann->ReadUntil("dave@sdf has connected\n");
  carl->ReadUntil("ann@tilde");  // sdf hears tilde
  carl->Write("invite dave\n");
  dave->ReadUntil("carl is inviting you to a game\n");
  // The answer, too, is taken once its question is queued: after a later message.
  ann->Write("chat over to you\n");
  dave->ReadUntil("ann@tilde : over to you\n");
  dave->Write("y\n");
  carl->ReadUntil("Press Enter to connect to game...\n");
  // The Enter is taken once the prompt's question is queued, after it is shown: a later
  // message shows that it is.
  ann->Write("chat go\n");
  carl->ReadUntil("ann@tilde : go\n");
  carl->Write("\n");
  for (PtyProcess* player : {carl.get(), dave.get()}) player->ReadUntil("Connected to game!\n");
  // The start is told to the others as soon as it is made; tilde's check needs no round trip.
  bool refused = false;
  for (int i = 0; i < 20 && !refused; ++i) {
    ann->Write("invite carl@sdf\n");
    const std::string answer = ann->ReadUntil("\n");
    refused = answer.find("carl@sdf is in a game") != std::string::npos;
    if (!refused) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(refused) << ann->Output();
}

TEST_F(Network, ChatOutlivesAHubServerKilledWhileItFlows) {
  Lobby("tilde");
  Lobby("sdf");
  auto ann = Player("tilde", "ann");
  auto bob = Player("sdf", "bob");
  bob->ReadUntil("ann@tilde has connected\n");
  // 25 lines over 3.75 s, within what a sender may send, and two of the three hub servers gone
  // meanwhile.
  for (int i = 0; i < 25; ++i) {
    if (i == 8) lab_->KillHubServer(0);
    if (i == 16) lab_->KillHubServer(1);
    ann->Write("chat n" + std::to_string(i) + "\n");
    std::this_thread::sleep_for(150ms);
  }
  for (int i = 0; i < 25 && !HasFailure(); ++i) {
    bob->ReadUntil("ann@tilde : n" + std::to_string(i) + "\n", 10s);
  }
}

TEST_F(Network, AHostThatSpeaksForAnotherIsRefusedByNatsAndByTheLobbies) {
  Lobby("tilde");
  PtyProcess& sdf = Lobby("sdf");
  auto ann = Player("tilde", "ann");
  auto bob = Player("sdf", "bob");
  bob->ReadUntil("ann@tilde has connected\n");
  const auto forge = [&](const std::string& servers, const std::string& subject,
                         const std::string& host, const std::string& from) {
    const std::string news = "{\"host\":\"" + host + "\",\"epoch\":\"x\",\"seq\":1," +
                             "\"kind\":\"joined\",\"from\":\"" + from + "\"}";
    PtyOptions options = lab_->Server("tilde", {QUARBEL_LAB_PUBLISH_BIN, servers, "tilde",
                                                lab_->PasswordFile("tilde"), subject, news});
    PtyProcess publisher(options);
    EXPECT_EQ(publisher.Wait(), ExitStatus::Exited(0));
    return publisher.Stderr();
  };
  // On sdf's subject, through tilde's own leaf and straight to the hub: refused by NATS.
  for (const std::string& servers : {std::string("nats://127.0.0.1:4222"), lab_->HubUrls()}) {
    EXPECT_NE(forge(servers, "quarbel.sdf.lobby", "sdf", "mallory")
                  .find("Permissions Violation for Publish to \\\"quarbel.sdf.lobby\\\""),
              std::string::npos);
  }
  // On tilde's own subject, claiming sdf or one of sdf's players: dropped by the lobbies.
  forge("nats://127.0.0.1:4222", "quarbel.tilde.lobby", "sdf", "mallory");
  sdf.ReadStderrUntil("why=\"the host named is not the subject's\"");
  forge("nats://127.0.0.1:4222", "quarbel.tilde.lobby", "tilde", "bob@sdf");
  sdf.ReadStderrUntil("why=\"the player named is not of the subject's host\"");
  ann->Write("chat after\n");
  bob->ReadUntil("ann@tilde : after\n");
  EXPECT_EQ(bob->Output().find("mallory"), std::string::npos) << bob->Output();
  EXPECT_EQ(bob->Output().find("bob@sdf@"), std::string::npos) << bob->Output();
}

}  // namespace
}  // namespace e2e
