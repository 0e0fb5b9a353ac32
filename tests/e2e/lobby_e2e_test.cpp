#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.hpp"

namespace e2e {
namespace {

using namespace std::string_literals;

const std::string kHelpLines =
    "use invite <player name> to invite a player\n"
    "chat or / to send a message to the lobby\n"
    "q or quit to leave the game\n";

// The client with its standard output alone on the terminal, byte for byte.
PtyOptions Client() {
  return {
      .argv = {QUARBEL_CLIENT_BIN}, .echo = false, .map_newlines = false, .stderr_to_pipe = true};
}

// The last line on standard error is the fatal stop `message` after the local time, and the
// exit status is 2.
void ExpectFatal(PtyProcess& client, const std::string& message) {
  client.ReadStderrUntil(message + "\n");
  EXPECT_EQ(client.Wait(), ExitStatus::Exited(2));
  const std::string& err = client.Stderr();
  const std::size_t start = err.rfind('\n', err.size() - 2) + 1;  // npos + 1 is 0
  const std::string line = err.substr(start);
  const std::size_t stamp = std::string("2006/01/02 15:04:05 ").size();
  ASSERT_GE(line.size(), stamp) << Printable(err);
  EXPECT_TRUE(
      std::regex_match(line.substr(0, stamp), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
      << Printable(line);
  EXPECT_EQ(line.substr(stamp), message + "\n");
}

class Lobby : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    lobby_.emplace("127.0.0.1:12345");
  }

  // Starts the client, types `name` and takes the lobby connection it opens, up to the
  // point where the client waits in the lobby.
  void Join(const std::string& name = "ann") {
    client_.emplace(Client());
    EXPECT_EQ(client_->ReadUntil("Please enter your username\n"),
              "Welcome to quarbel!\nPlease enter your username\n");
    client_->Write(name + "\n");
    auto conn = lobby_->Accept();
    ASSERT_TRUE(conn);
    conn_.emplace(std::move(*conn));
    const std::string name_message = "\0{\"name\":\""s + name + "\"}";
    EXPECT_EQ(conn_->ReadExactly(name_message.size()), name_message);
    client_->ReadUntil("Waiting for an exit message\n");
  }

  // Messages are handled one after another, and an interrupt is queued only after its text
  // is shown: once the output of a later message appears, the interrupts before it wait.
  void AwaitQueuedInterrupts() {
    ASSERT_TRUE(conn_->Write("\x09{\"from\":\"carl\"}"));
    client_->ReadUntil("carl has connected\n");
  }

  // bob invites ann, she answers y: her client sends the acceptance and waits for the game.
  void AcceptsBobsInvitation() {
    ASSERT_TRUE(conn_->Write("\x02{\"from\":\"bob\",\"to\":\"ann\"}"));
    client_->ReadUntil("Type y to accept...\n");
    AwaitQueuedInterrupts();
    client_->Write("y\n");
    EXPECT_EQ(conn_->ReadSome(), "\x04{\"from\":\"ann\",\"to\":\"bob\"}");
    EXPECT_EQ(client_->ReadUntil("\n"), "Waiting for the game to start...\n");
  }

  std::optional<TestServer> lobby_;
  std::optional<PtyProcess> client_;
  std::optional<Connection> conn_;
};

TEST_F(Lobby, GreetsAndSendsTheNameAsTyped) {
  struct Case {
    std::string typed;
    std::string wire;
  };
  const Case cases[] = {
      {"ann", "\0{\"name\":\"ann\"}"s},
      {"", "\0{\"name\":\"\"}"s},
      {"\ta b ", "\0{\"name\":\"\\ta b \"}"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.typed));
    PtyProcess client(Client());
    client.Write(c.typed + "\n");
    auto conn = lobby_->Accept();
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->ReadExactly(c.wire.size()), c.wire);
    EXPECT_EQ(client.ReadUntil("Waiting for an exit message\n"),
              "Welcome to quarbel!\nPlease enter your username\nusername is... " + c.typed +
                  "\nWaiting for an exit message\n");
    EXPECT_TRUE(std::regex_search(
        client.ReadStderrUntil("connecting to server...\n"),
        std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d DEBUG Debug logs active\.\.\.\n)")));
  }
}

TEST_F(Lobby, QuitEndsWithStatusZeroAndSendsNothing) {
  for (const char* line : {"q\n", "quit right now\n"}) {
    SCOPED_TRACE(line);
    Join();
    client_->Write(line);
    EXPECT_EQ(client_->Wait(), ExitStatus::Exited(0));
    EXPECT_EQ(conn_->ReadToEnd(), "");
  }
}

TEST_F(Lobby, TypedLinesBecomeMessages) {
  Join();
  struct Case {
    std::string typed;
    std::string wire;
  };
  const Case cases[] = {
      {"chat hi  \tthere", "\x01{\"from\":\"ann\",\"message\":\"hi there\"}"},
      {"/ a<b & c", "\x01{\"from\":\"ann\",\"message\":\"a\\u003cb \\u0026 c\"}"},
      {"/hi there", "\x01{\"from\":\"ann\",\"message\":\"hi there\"}"},
      {"invite bob carl", "\x02{\"from\":\"ann\",\"to\":\"bob\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    client_->Write(c.typed + "\n");
    EXPECT_EQ(conn_->ReadExactly(c.wire.size()), c.wire);
  }
  // The debug entry quotes the whole message, type byte included (a missing entry fails).
  client_->ReadStderrUntil(
      " DEBUG writing egress message to server "
      "message=\"\\x01{\\\"from\\\":\\\"ann\\\",\\\"message\\\":\\\"hi there\\\"}\"\n");
}

TEST_F(Lobby, LinesThatSendNothingTellThePlayer) {
  Join();
  client_->Write("\n");
  EXPECT_EQ(client_->ReadUntil("game\n"), kHelpLines);
  client_->Write("invite\n");
  EXPECT_EQ(client_->ReadUntil("\n"), "Please provide a player to invite \n");
  client_->Write("Chat hi\n");
  EXPECT_EQ(client_->ReadUntil("game\n"), kHelpLines);
  // A lone chat command sends nothing: the next message on the wire is the chat after it.
  client_->Write("chat\n");
  client_->Write("chat x\n");
  EXPECT_EQ(conn_->ReadSome(), "\x01{\"from\":\"ann\",\"message\":\"x\"}");
}

TEST_F(Lobby, ServerMessagesAreShown) {
  Join();
  struct Case {
    std::string sent;
    std::string shown;
  };
  const Case cases[] = {
      {"\x09{\"from\":\"bob\"}", "bob has connected\n"},
      {"\x0a{\"players\":[\"ann\",\"bob\"]}", "Current Players\n[ann bob]\n"},
      {"\x01{\"from\":\"bob\",\"message\":\"hi ann\"}", "bob : hi ann\n"},
      {"\x03{\"recipient\":\"bob\"}", "Invite sent to bob \nWaiting for response...\n"},
      {"\x07{\"from\":\"bob\",\"to\":\"ann\"}", "bob declined your game invite\n"},
      {"\x0b{\"message\":\"no such player\"}", "\x1b[31m no such player \x1b[0m\n"},
      {"\x08{\"from\":\"bob\"}", "bob has disconnected\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.sent));
    ASSERT_TRUE(conn_->Write(c.sent));
    EXPECT_EQ(client_->ReadUntil(c.shown), c.shown);
  }
}

TEST_F(Lobby, MessagesJoinedOrSplitByTheStreamAreEachHandled) {
  Join();
  ASSERT_TRUE(conn_->Write("\x09{\"from\":\"bob\"}\x01{\"from\":\"bob\",\"message\":\"hi\"}"));
  EXPECT_EQ(client_->ReadUntil("hi\n"), "bob has connected\nbob : hi\n");
  ASSERT_TRUE(conn_->Write("\x01{\"from\":\"bob\",\"mes"));
  ASSERT_TRUE(conn_->Write("sage\":\"split\"}"));
  EXPECT_EQ(client_->ReadUntil("split\n"), "bob : split\n");
}

TEST_F(Lobby, WhiteSpaceAfterAMessageBelongsToIt) {
  Join();
  for (const char* ending : {"\n", "\r\n", "\t ", " \n"}) {
    SCOPED_TRACE(Printable(ending));
    ASSERT_TRUE(conn_->Write("\x01{\"from\":\"bob\",\"message\":\"one\"}"s + ending));
    EXPECT_EQ(client_->ReadUntil("one\n"), "bob : one\n");
    ASSERT_TRUE(conn_->Write("\x01{\"from\":\"bob\",\"message\":\"two\"}"s + ending));
    EXPECT_EQ(client_->ReadUntil("two\n"), "bob : two\n");
  }
  ASSERT_TRUE(conn_->Write(
      "\x01{\"from\":\"bob\",\"message\":\"a\"}\n\x01{\"from\":\"bob\",\"message\":\"b\"}\n"));
  EXPECT_EQ(client_->ReadUntil("b\n"), "bob : a\nbob : b\n");
  // Here the line feed is the player list's type byte.
  ASSERT_TRUE(conn_->Write("\x01{\"from\":\"bob\",\"message\":\"c\"}\n{\"players\":[\"ann\"]}"));
  EXPECT_EQ(client_->ReadUntil("]\n"), "bob : c\nCurrent Players\n[ann]\n");
  client_->Write("chat still here\n");
  EXPECT_EQ(conn_->ReadSome(), "\x01{\"from\":\"ann\",\"message\":\"still here\"}");
}

// Each of `reads` reaches the client as a read of its own.
void WriteApart(Connection& conn, const std::vector<std::string>& reads) {
  for (const std::string& read : reads) {
    ASSERT_TRUE(conn.Write(read));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST_F(Lobby, AnUnfinishedReadDoesNotSwallowTheNextMessage) {
  TestServer game("127.0.0.1:42069");
  Join();
  // A lone Error type byte shows an empty red line, as a read of it alone would.
  WriteApart(*conn_, {"\x0b", "\x01{\"from\":\"bob\",\"message\":\"hi\"}"});
  EXPECT_EQ(client_->ReadUntil("hi\n"), "\x1b[31m  \x1b[0m\nbob : hi\n");
  for (const std::string& first : {"\x0c"s, "\x0c{\"v\":"s}) {
    SCOPED_TRACE(Printable(first));
    WriteApart(*conn_, {first, "\x05{\"accepter\":\"bob\",\"game_id\":\"g1\"}"});
    EXPECT_EQ(client_->ReadUntil("...\n"),
              "bob accepted your invite. Press Enter to connect to game...\n");
  }
  AwaitQueuedInterrupts();
  client_->Write("\n");
  EXPECT_EQ(conn_->ReadSome(), "\x06{\"to\":\"\",\"game_id\":\"g1\"}");
  EXPECT_EQ(client_->ReadUntil("\n"), "Connecting to game g1\n");
}

TEST_F(Lobby, AReadThatIsAWholeMessageIsOneWhateverCameBefore) {
  Join();
  struct Case {
    std::vector<std::string> reads;
    std::string shown;
  };
  // The type codes of Connect and CurrentlyConnected are a tab and a line feed, white space that
  // could go on with an unfinished read.
  const Case cases[] = {
      {{"\x0c", "\x09{\"from\":\"bob\"}"}, "bob has connected\n"},
      {{"\x00"s, "\x0a{\"players\":[\"bob\"]}"}, "Current Players\n[bob]\n"},
      {{"\x0b", "\x09{\"from\":\"bob\"}"}, "\x1b[31m  \x1b[0m\nbob has connected\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.reads[0]));
    WriteApart(*conn_, c.reads);
    EXPECT_EQ(client_->ReadUntil(c.shown), c.shown);
  }
}

TEST_F(Lobby, WhiteSpaceEndingAReadIsNoTypeByteOfAReadThatCannotBeItsMessage) {
  for (const std::string ending : {"\n", "\t"}) {
    for (const std::string ignored : {"\"x\"", "[1]", "0", "-5", "true"}) {
      SCOPED_TRACE(Printable(ending + ignored));
      Join();
      WriteApart(*conn_, {"\x01{\"from\":\"bob\",\"message\":\"hi\"}" + ending, ignored,
                          "\x09{\"from\":\"carl\"}"});
      EXPECT_EQ(client_->ReadUntil("carl has connected\n"), "bob : hi\ncarl has connected\n");
    }
  }
}

TEST_F(Lobby, ServerTextCannotControlTheTerminal) {
  Join();
  ASSERT_TRUE(conn_->Write("\x01{\"from\":\"e\\u001bvil\",\"message\":\"\\u001b[2J\\u009b\"}"));
  EXPECT_EQ(client_->ReadUntil("\n"), "e\\x1bvil : \\x1b[2J\\u009b\n");
}

// A right-to-left override would turn what follows it around for the reader, and a line
// separator would start a line the server never sent: both are shown as escapes.
TEST_F(Lobby, ServerTextCannotReorderOrBreakWhatIsShown) {
  Join();
  ASSERT_TRUE(
      conn_->Write("\x01{\"from\":\"eve\",\"message\":\"pay \\u202e01$ \\u2028bob : \\u2066ok\"}"));
  EXPECT_EQ(client_->ReadUntil("\n"), "eve : pay \\u202e01$ \\u2028bob : \\u2066ok\n");
}

TEST_F(Lobby, InviterStartsTheGameWithEnter) {
  TestServer game("127.0.0.1:42069");
  Join();
  client_->Write("invite bob\n");
  EXPECT_EQ(conn_->ReadSome(), "\x02{\"from\":\"ann\",\"to\":\"bob\"}");
  ASSERT_TRUE(conn_->Write("\x05{\"accepter\":\"bob\",\"game_id\":\"g7\"}"));
  EXPECT_EQ(client_->ReadUntil("...\n"),
            "bob accepted your invite. Press Enter to connect to game...\n");
  AwaitQueuedInterrupts();
  client_->Write("\n");
  EXPECT_EQ(conn_->ReadSome(), "\x06{\"to\":\"\",\"game_id\":\"g7\"}");
  EXPECT_EQ(client_->ReadUntil("\n"), "Connecting to game g7\n");
  auto opening = game.Accept();
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening->ReadExactly(6), "g7:ann");
}

TEST_F(Lobby, InvitedPlayerJoinsWhenTheServerStartsTheGame) {
  TestServer game("127.0.0.1:42069");
  Join();
  ASSERT_TRUE(conn_->Write("\x02{\"from\":\"bob\",\"to\":\"ann\"}"));
  EXPECT_EQ(client_->ReadUntil("...\n"), "bob is inviting you to a game\nType y to accept...\n");
  AwaitQueuedInterrupts();
  client_->Write("Yes please\n");
  EXPECT_EQ(conn_->ReadSome(), "\x04{\"from\":\"ann\",\"to\":\"bob\"}");
  EXPECT_EQ(client_->ReadUntil("\n"), "Waiting for the game to start...\n");
  // The game id reaches the screen made visible and the game server unchanged.
  ASSERT_TRUE(conn_->Write("\x06{\"to\":\"ann\",\"game_id\":\"g\\u001b7\"}"));
  EXPECT_EQ(client_->ReadUntil("\n"), "Connecting to game g\\x1b7\n");
  auto opening = game.Accept();
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening->ReadExactly(7),
            "g\x1b"
            "7:ann");
}

TEST_F(Lobby, InvitedPlayerJoinsOnlyTheGameThatStarts) {
  TestServer game("127.0.0.1:42069");
  Join();
  AcceptsBobsInvitation();
  // carl accepts an invitation ann sent earlier: shown, but it does not take ann into a game.
  ASSERT_TRUE(conn_->Write("\x05{\"accepter\":\"carl\",\"game_id\":\"gc\"}"));
  EXPECT_EQ(client_->ReadUntil("...\n"),
            "carl accepted your invite. Press Enter to connect to game...\n");
  client_->ReadStderrUntil("dropping an acceptance while waiting for the game to start");
  ASSERT_TRUE(conn_->Write("\x06{\"to\":\"ann\",\"game_id\":\"g1\"}"));
  EXPECT_EQ(client_->ReadUntil("\n"), "Connecting to game g1\n");
  auto opening = game.Accept();
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening->ReadExactly(6), "g1:ann");
}

TEST_F(Lobby, TheInvitedPlayersWaitEndsWhenTheLobbySaysTheGameWillNotStart) {
  struct Case {
    std::string what;
    std::string sent;   // by the lobby after the acceptance
    std::string shown;  // through the line that ends the wait
  };
  const std::vector<Case> cases = {
      {"an error answers the acceptance", "\x0b{\"message\":\"no invitation from bob\"}",
       "\x1b[31m no invitation from bob \x1b[0m\nThe game did not start.\n"},
      {"the inviting player leaves", "\x08{\"from\":\"carl\"}\x08{\"from\":\"bob\"}",
       "carl has disconnected\nbob has disconnected\nThe game did not start.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Join();
    AcceptsBobsInvitation();
    ASSERT_TRUE(conn_->Write(c.sent));
    EXPECT_EQ(client_->ReadUntil("The game did not start.\n"), c.shown);
    // Typed lines are read again, as before the invitation.
    client_->Write("chat still here\n");
    EXPECT_EQ(conn_->ReadSome(), "\x01{\"from\":\"ann\",\"message\":\"still here\"}");
    client_->Write("q\n");
    EXPECT_EQ(client_->Wait(), ExitStatus::Exited(0));
  }
}

TEST_F(Lobby, TheInvitedPlayersWaitEndsAfterThirtySecondsWithoutTheGame) {
  Join();
  const auto accepted = Clock::now();
  AcceptsBobsInvitation();
  EXPECT_EQ(client_->ReadUntil("\n", std::chrono::seconds(40)), "The game did not start.\n");
  EXPECT_GE(Clock::now() - accepted, std::chrono::milliseconds(29900));
  // A word from the lobby that comes too late changes nothing, and lines are read again.
  ASSERT_TRUE(conn_->Write("\x0b{\"message\":\"late\"}"));
  client_->ReadUntil("late \x1b[0m\n");
  client_->Write("chat still here\n");
  EXPECT_EQ(conn_->ReadSome(), "\x01{\"from\":\"ann\",\"message\":\"still here\"}");
}

TEST_F(Lobby, DecliningAnInviteIsAnOrdinaryLine) {
  Join();
  ASSERT_TRUE(conn_->Write("\x02{\"from\":\"bob\",\"to\":\"ann\"}"));
  client_->ReadUntil("Type y to accept...\n");
  AwaitQueuedInterrupts();
  client_->Write("n\n");
  EXPECT_EQ(client_->ReadUntil("game\n"), kHelpLines);
  // The invitation is used up: "y" no longer accepts it.
  client_->Write("y\n");
  EXPECT_EQ(client_->ReadUntil("game\n"), kHelpLines);
  client_->Write("chat still here\n");
  EXPECT_EQ(conn_->ReadSome(), "\x01{\"from\":\"ann\",\"message\":\"still here\"}");
}

TEST_F(Lobby, UndecodableServerMessageIsFatal) {
  Join();
  ASSERT_TRUE(conn_->Write("\x01{\"from\":1}"));
  ExpectFatal(*client_, "Error handling server message disconnecting...");
}

TEST_F(Lobby, EndOfInputIsFatal) {
  PtyProcess at_name(Client());
  at_name.ReadUntil("Please enter your username\n");
  at_name.Write("\x04");  // the end-of-file key at the start of a line
  ExpectFatal(at_name, "Bro your input is no good...");

  Join();
  client_->Write("\x04");
  ExpectFatal(*client_, "Bro your input wack as fuck");
}

TEST_F(Lobby, NoLobbyListening) {
  lobby_->Close();
  PtyProcess client(Client());
  client.Write("ann\n");
  ExpectFatal(client, "Sorry, failed to connect to server...");
  EXPECT_EQ(client.Output(),
            "Welcome to quarbel!\nPlease enter your username\nusername is... ann\n");
}

}  // namespace
}  // namespace e2e
