/*
 * Runs the lobby client's three message functions over tables of cases: typed words into an
 * encoded message, typed words as the answer to a pending interrupt, and a server chunk into
 * printed text plus an interrupt. An encoded message is one type byte followed by a JSON object,
 * so the tables spell out both. Output is observed by capturing the standard output descriptor
 * around a call, while the result is carried out of the captured lambda by reference.
 */
#include "internal/client/client_utils.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/support/debug_log.hpp"
#include "internal/support/fields.hpp"
#include "tests/support/fd_capture.hpp"

namespace client {
namespace {

using namespace std::string_literals;

using test_support::Captured;

// Lets a table row name the expected error. No row expects kOther, so an error outside the two
// known values fails its row.
enum class Err { kNone, kHelp, kEndOfInput, kOther };

// Errors are matched against the shared values `help` and EndOfInput(), not by text; a lobby error
// that merely reads the same is not what callers test for.
Err Kind(const support::Error& e) {
  if (!e) return Err::kNone;
  if (e == help) return Err::kHelp;
  if (e == support::EndOfInput()) return Err::kEndOfInput;
  return Err::kOther;
}

TEST(Help, IsTheThreeLineUsageText) {
  EXPECT_EQ(help.Text(),
            "use invite <player name> to invite a player\n"
            "chat or / to send a message to the lobby\n"
            "q or quit to leave the game");
  // The lines take 44, 41 and 27 bytes, the first two counting their newline; the last has none,
  // so whoever prints the text must end the line.
  EXPECT_EQ(help.Text().size(), 112u);
}

// Commands are case-sensitive, and words after "q", "help" or the invited name are ignored. A "/"
// may touch its text, and only the first one is removed, so "//hi" sends "/hi". A chat without
// text is neither a message nor an error, while an empty line asks for the help.
TEST(HandleUserInput, EveryCommand) {
  struct Case {
    std::string line;
    std::string message;
    Err error;
    std::string printed;
  };
  // The brace is not a hex digit, so it ends the \x01 escape. The words are joined by single
  // spaces, which is why tabs and double blanks in a row lead to this same message.
  const std::string chat_hi_there = "\x01{\"from\":\"ann\",\"message\":\"hi there\"}";
  const Case cases[] = {
      {"", "", Err::kHelp, ""},
      {"/", "", Err::kNone, ""},
      {"chat", "", Err::kNone, ""},
      {"/ hi there", chat_hi_there, Err::kNone, ""},
      {"chat hi there", chat_hi_there, Err::kNone, ""},
      {"/hi there", chat_hi_there, Err::kNone, ""},
      {"chat  hi\t there", chat_hi_there, Err::kNone, ""},
      {"//hi", "\x01{\"from\":\"ann\",\"message\":\"/hi\"}", Err::kNone, ""},
      {"h", "", Err::kHelp, ""},
      {"help me", "", Err::kHelp, ""},
      {"q", "", Err::kEndOfInput, ""},
      {"quit now please", "", Err::kEndOfInput, ""},
      {"invite", "", Err::kNone, "Please provide a player to invite \n"},
      {"invite bob carl", "\x02{\"from\":\"ann\",\"to\":\"bob\"}", Err::kNone, ""},
      {"HELP", "", Err::kHelp, ""},
      {"Chat hi", "", Err::kHelp, ""},
      {"Q", "", Err::kHelp, ""},
      {"a/b", "", Err::kHelp, ""},
      {"hello there", "", Err::kHelp, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    support::Result<std::string> r;
    std::string printed =
        Captured(STDOUT_FILENO, [&] { r = HandleUserInput(support::Fields(c.line), "ann"); });
    // Checked for failing rows too: an error comes with an empty message.
    EXPECT_EQ(r.value, c.message);
    EXPECT_EQ(Kind(r.error), c.error);
    EXPECT_EQ(printed, c.printed);
  }
}

// An invite is accepted by an empty line or by a first word of "y" or "yes" in the tested mixes of
// case; near misses such as "ye" and "yeah" are refused. A pending game start accepts whatever is
// typed, even "q", which would quit on an ordinary line.
TEST(HandleInterruptInput, AnswersInvitesAndGameStarts) {
  struct Case {
    InterrupterMessage incoming;
    std::string line;
    std::string message;
    std::string error;
  };
  const InterrupterMessage invite{"invite", "ann"};
  const InterrupterMessage start{"start_game", "g7"};
  // The reply swaps the roles: "from" is bob, who types, and "to" is ann, the inviter held in
  // Content.
  const std::string accept = "\x04{\"from\":\"bob\",\"to\":\"ann\"}";
  const std::string start_game = "\x06{\"to\":\"\",\"game_id\":\"g7\"}";
  // The error text goes on with the interrupt in braces, type then content, as in "{invite ann}".
  const std::string unhandled = "received a interrupt message that could not be handled ";
  const Case cases[] = {
      {invite, "", "", ""},
      {invite, "y", accept, ""},
      {invite, "Y", accept, ""},
      {invite, "yes", accept, ""},
      {invite, "YES", accept, ""},
      {invite, "Yes", accept, ""},
      {invite, "yes and more", accept, ""},
      {invite, "yeah", "", unhandled + "{invite ann}"},
      {invite, "ye", "", unhandled + "{invite ann}"},
      {invite, "chat hi", "", unhandled + "{invite ann}"},
      {start, "", start_game, ""},
      {start, "q", start_game, ""},
      {{"other", "x y"}, "y", "", unhandled + "{other x y}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.incoming.InterruptType + " / " + c.line);
    auto r = HandleInterruptInput(c.incoming, support::Fields(c.line), "bob");
    EXPECT_EQ(r.value, c.message);
    EXPECT_EQ(r.error.Text(), c.error);
  }
}

TEST(HandleServerMessage, PrintsEveryTypeAndRaisesInterrupts) {
  struct Case {
    std::string chunk;
    std::string printed;
    InterrupterMessage interrupt;
  };
  // Types 0x00, 0x04, 0x0c and 0xff print nothing, raise nothing and are no error. The 0x00 row
  // needs the s suffix, since a plain literal would be cut at its zero byte and give an empty
  // chunk.
  const Case cases[] = {
      {"\x01{\"from\":\"bob\",\"message\":\"hi all\"}", "bob : hi all\n", {}},
      {"\x02{\"from\":\"bob\",\"to\":\"ann\"}",
       "bob is inviting you to a game\nType y to accept...\n",
       {"invite", "bob"}},
      {"\x03{\"recipient\":\"bob\"}", "Invite sent to bob \nWaiting for response...\n", {}},
      {"\x05{\"accepter\":\"bob\",\"game_id\":\"g7\"}",
       "bob accepted your invite. Press Enter to connect to game...\n",
       {"start_game", "g7"}},
      {"\x06{\"to\":\"ann\",\"game_id\":\"g7\"}", "", {"start_game", "g7"}},
      {"\x07{\"from\":\"bob\",\"to\":\"ann\"}", "bob declined your game invite\n", {}},
      {"\x08{\"from\":\"bob\"}", "bob has disconnected\n", {}},
      {"\x09{\"from\":\"bob\"}", "bob has connected\n", {}},
      {"\x0a{\"players\":[\"ann\",\"bob\"]}", "Current Players\n[ann bob]\n", {}},
      {"\x0a{\"players\":[]}", "Current Players\n[]\n", {}},
      {"\x0a{}", "Current Players\n[]\n", {}},
      {"\x0b{\"message\":\"name taken\"}", "\x1b[31m name taken \x1b[0m\n", {}},
      // The type alone picks the record: keys of another type leave the texts empty.
      {"\x01{\"recipient\":\"bob\"}", " : \n", {}},
      {"\x00{\"name\":\"bob\"}"s, "", {}},
      {"\x04{\"from\":\"bob\",\"to\":\"ann\"}", "", {}},
      {"\x0c{\"from\":\"bob\"}", "", {}},
      {"\xff", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    support::Result<InterrupterMessage> r;
    std::string printed = Captured(STDOUT_FILENO, [&] { r = HandleServerMessage(c.chunk); });
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(r.value.InterruptType, c.interrupt.InterruptType);
    EXPECT_EQ(r.value.Content, c.interrupt.Content);
    EXPECT_FALSE(r.error) << r.error.Text();
  }
}

// Covers a type byte without a body, a second message behind the first in one chunk, and a field
// of the wrong JSON type. Types 0x09 and 0x0a share one error text.
TEST(HandleServerMessage, RecordsThatDoNotDecodeAreErrorsAndPrintNothing) {
  struct Case {
    std::string chunk;
    std::string error;
  };
  const Case cases[] = {
      {"\x01", "Not a properly formatted chat message"},
      {"\x02", "Not a propertly formatted invite message"},
      {"\x03", "Not a properly formatted pending invite message"},
      {"\x05", "Not a properly formatted accepted message"},
      {"\x06", "Not a properly formatted start game message"},
      {"\x07", "Not a properly formatted decline message"},
      {"\x08", "Not a properly formatted disconnect message"},
      {"\x09", "Not a properly formated connect message"},
      {"\x0a", "Not a properly formated connect message"},
      {"\x09{\"from\":\"a\"}\x09{\"from\":\"b\"}", "Not a properly formated connect message"},
      {"\x01{\"from\":1,\"message\":\"x\"}", "Not a properly formatted chat message"},
      {"\x0a{\"players\":\"ann\"}", "Not a properly formated connect message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    support::Result<InterrupterMessage> r;
    std::string printed = Captured(STDOUT_FILENO, [&] { r = HandleServerMessage(c.chunk); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(r.error.Text(), c.error);
    // A failed decode must not leave a half-filled interrupt that the next typed line would
    // answer.
    EXPECT_EQ(r.value.InterruptType, "");
  }
}

// Type 0x0b differs from the other types: a body that does not decode is logged and printed as an
// empty text, and the call still succeeds.
TEST(HandleServerMessage, UndecodableErrorIsLoggedAndStillShown) {
  support::debug_log::Enable();
  support::Result<InterrupterMessage> r;
  std::string printed;
  // The captures are nested so that the log entry on standard error and the text on standard
  // output are checked apart.
  std::string logged = Captured(STDERR_FILENO, [&] {
    printed = Captured(STDOUT_FILENO, [&] { r = HandleServerMessage("\x0b{bad\x01"); });
  });
  // One space stands on either side of the text inside the colour frame, so an empty text leaves
  // two.
  EXPECT_EQ(printed, "\x1b[31m  \x1b[0m\n");
  EXPECT_FALSE(r.error);
  const std::string entry = "DEBUG Received an indecipherable error message... msg=\"{bad\\x01\"\n";
  // Only the end of the log is compared, whatever precedes the entry. The size check must stop the
  // test first, as the subtraction below would wrap around on a shorter log.
  ASSERT_GE(logged.size(), entry.size());
  EXPECT_EQ(logged.substr(logged.size() - entry.size()), entry);
}

TEST(HandleServerMessage, ServerTextCannotControlTheTerminal) {
  struct Case {
    std::string chunk;
    std::string printed;
  };
  const Case cases[] = {
      {"\x01{\"from\":\"e\\u001b]0;x\\u0007\",\"message\":\"\\u001b[2J\\nfake\\u009b\"}",
       "e\\x1b]0;x\\x07 : \\x1b[2J\\x0afake\\u009b\n"},
      {"\x0a{\"players\":[\"a\\u001b[1A\",\"b\\r\"]}", "Current Players\n[a\\x1b[1A b\\x0d]\n"},
      {"\x0b{\"message\":\"\\u007f\\u001b[0m\"}", "\x1b[31m \\x7f\\x1b[0m \x1b[0m\n"},
      {"\x03{\"recipient\":\"b\\u0085\"}", "Invite sent to b\\u0085 \nWaiting for response...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    std::string printed =
        Captured(STDOUT_FILENO, [&] { EXPECT_FALSE(HandleServerMessage(c.chunk).error); });
    EXPECT_EQ(printed, c.printed);
  }
}

}  // namespace
}  // namespace client
