/*
 * Feeds InterpretLobbyMessage with messages built by the lobby's own Marshal, plus a few raw byte
 * strings for broken and unknown input, and checks each field of the resulting event. The first
 * test runs a table over kind, lines, name and game id; the second covers the announcement and the
 * player lists, which the table leaves out.
 */
#include "internal/board/lobby_event.hpp"

#include <gtest/gtest.h>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"

namespace board {
namespace {

using Kind = LobbyEvent::Kind;

// Encodes with the given type byte, separately from the record's type, because several message
// types share one record: StartGameData serves both StartGame and GameOff.
template <class T>
std::string Message(const T& record, int type) {
  return lobby::Marshal(record, type).value;
}

// Drops the look of each line, so the table can list bare strings; the looks are checked in the
// loop of the first test.
std::vector<std::string> Texts(const LobbyEvent& event) {
  std::vector<std::string> out;
  for (const auto& line : event.lines) out.push_back(line.text);
  return out;
}

TEST(InterpretLobbyMessage, EachMessageType) {
  struct Case {
    std::string message;
    Kind kind;
    std::vector<std::string> lines;
    std::string name;
    std::string game_id;
  };
  // Control bytes must come out as visible escapes: 0x1b in the chat text is expected as the four
  // characters \x1b. The rows with "{not json" have a known type but a broken body and so give
  // kUnreadable, while the unknown type 0x63 and the empty message give kNone without lines.
  const Case cases[] = {
      {Message(lobby::ChatData{"ann", "hi\x1b]0;x\x07"}, lobby::Chat),
       Kind::kChat,
       {"ann : hi\\x1b]0;x\\x07"},
       "ann",
       ""},
      {Message(lobby::InviteData{"ann", "bob"}, lobby::Invite),
       Kind::kInvite,
       {"ann is inviting you to a game", "Play ann? y accepts, n declines"},
       "ann",
       ""},
      {Message(lobby::PendingInviteData{"bob"}, lobby::PendingInvite),
       Kind::kNone,
       {"Invite sent to bob, waiting for response..."},
       "",
       ""},
      {Message(lobby::AcceptedData{"bob", "g1"}, lobby::Accepted),
       Kind::kAccepted,
       {"bob accepted your invite. Press Enter to connect to game..."},
       "bob",
       "g1"},
      {Message(lobby::StartGameData{"bob", "g1"}, lobby::StartGame),
       Kind::kStartGame,
       {},
       "",
       "g1"},
      {Message(lobby::DeclineData{"bob", "ann"}, lobby::Decline),
       Kind::kNone,
       {"bob declined your game invite"},
       "",
       ""},
      {Message(lobby::ConnectData{"cy"}, lobby::Connect),
       Kind::kConnect,
       {"cy has connected"},
       "cy",
       ""},
      {Message(lobby::DisconnectData{"cy"}, lobby::Disconnect),
       Kind::kDisconnect,
       {"cy has disconnected"},
       "cy",
       ""},
      {Message(lobby::CurrentlyConnectedData{{"ann", "b\x01"}}, lobby::CurrentlyConnected),
       Kind::kPlayers,
       {"Current Players [ann b\\x01]"},
       "",
       ""},
      {Message(lobby::ErrorData{"the name ann is in use"}, lobby::Error),
       Kind::kError,
       {"the name ann is in use"},
       "the name ann is in use",
       ""},
      {Message(lobby::StartGameData{"ann", "g2"}, lobby::GameOff), Kind::kGameOff, {}, "", "g2"},
      {std::string("\x0c{not json"),
       Kind::kUnreadable,
       {"Not a properly formatted match news message"},
       "",
       ""},
      {std::string("\x01{not json"),
       Kind::kUnreadable,
       {"Not a properly formatted chat message"},
       "",
       ""},
      {std::string("\x63{}"), Kind::kNone, {}, "", ""},
      {std::string(), Kind::kNone, {}, "", ""},
  };
  for (const Case& c : cases) {
    const LobbyEvent event = InterpretLobbyMessage(c.message);
    // The message is printed on failure to show which row it was, since the rows have no names.
    EXPECT_EQ(event.kind, c.kind) << c.message;
    EXPECT_EQ(Texts(event), c.lines) << c.message;
    EXPECT_EQ(event.name, c.name) << c.message;
    EXPECT_EQ(event.game_id, c.game_id) << c.message;
    // Only what went wrong is in the alert look.
    for (const auto& line : event.lines) {
      // Comparing the two conditions checks both directions: errors must have the alert look, and
      // other lines must not.
      EXPECT_EQ(line.look == Look::kAlert, c.kind == Kind::kError || c.kind == Kind::kUnreadable)
          << line.text;
    }
  }
}

TEST(InterpretLobbyMessage, AnnouncementAndPlayers) {
  // The sender has to be "lobby"; the same text from another name would be plain chat with no
  // announcement.
  const LobbyEvent announced = InterpretLobbyMessage(
      Message(lobby::ChatData{"lobby", "ann vs bob started: /watch g7"}, lobby::Chat));
  // ASSERT stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(announced.announcement);
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(*announced.announcement, (Announcement{"ann", "bob", "g7"}));

  const LobbyEvent players = InterpretLobbyMessage(
      Message(lobby::CurrentlyConnectedData{{"ann", "bob"}}, lobby::CurrentlyConnected));
  EXPECT_EQ(players.players, (std::vector<std::string>{"ann", "bob"}));

  // All three types are sent with the same record, so a wrong kind can only come from how the type
  // byte is mapped.
  const std::pair<int, Kind> news[] = {{lobby::InMatch, Kind::kInMatch},
                                       {lobby::BackInLobby, Kind::kBack},
                                       {lobby::InMatchNow, Kind::kInMatchNow}};
  for (const auto& [type, kind] : news) {
    const LobbyEvent event =
        InterpretLobbyMessage(Message(lobby::CurrentlyConnectedData{{"ann", "bot"}}, type));
    EXPECT_EQ(event.kind, kind) << type;
    EXPECT_EQ(event.players, (std::vector<std::string>{"ann", "bot"})) << type;
    // Match news changes the player list silently; wording it for the log is not this function's
    // job.
    EXPECT_TRUE(event.lines.empty()) << type;
  }
}

}  // namespace
}  // namespace board
