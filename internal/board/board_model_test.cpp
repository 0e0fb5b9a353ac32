/*
 * Drives a BoardModel with keys, lobby messages, game records and connection ends, then checks the
 * effects it returns and the screen state it reports. Time moves just where a test adds to now_,
 * so the limits on the result and on held keys can be hit to the millisecond. The helpers build on
 * one another: Joined brings the model into the lobby, Playing needs that and brings it into a
 * match, and BotWins needs a match to end. Expected messages are made with the lobby's and the
 * game's own encoders, so whole encoded strings are compared. Two derived fixtures start the board
 * without a name, one to be asked for it and one to watch.
 */
#include "internal/board/board_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"
#include "internal/pong/pong.hpp"

namespace board {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The type is passed beside the record because one record serves several messages:
// CurrentlyConnectedData goes out here as CurrentlyConnected, InMatch, InMatchNow and BackInLobby.
template <class T>
std::string Lobby(const T& record, int type) {
  return lobby::Marshal(record, type).value;
}

std::string NameMsg(const std::string& name) {
  return Lobby(lobby::NameData{name}, lobby::Name);
}

// The value must be in the form its path calls for: JSON text for Names, a single byte for
// isPlayer1, a bare player key such as Player2 for Winner, an encoded struct for All.
std::string Game(std::string_view path, std::string value) {
  return pong::Encode(pong::StateUpdate{std::string(path), std::move(value)}).value;
}

std::string WholeState() {
  pong::GameState state;
  state.Player1.Pos = {-90, 0};
  state.Player2.Pos = {90, 0};
  return Game("All", pong::Encode(state).value);
}

std::string Score(int p1, int p2) {
  return Game("Score", pong::Encode(pong::ScoreTable{{"Player1", p1}, {"Player2", p2}}).value);
}

// A board on a clock that moves only when told. Unless a test says otherwise, ann has joined
// a lobby where bot is.
class BoardModelTest : public ::testing::Test {
 protected:
  // The default argument is what lets TEST_F build this fixture as it stands; the derived fixtures
  // pass their own name and watch id instead.
  explicit BoardModelTest(BoardModel::Options options = {"ann", ""})
      : model_(std::move(options), [this] { return now_; }) {}

  // Start sends the name, but the model counts as joined only when the lobby answers with the list
  // of who is connected, so both steps are needed before lines are taken as chat or commands.
  void Joined() {
    EXPECT_THAT(model_.Start().to_lobby, ElementsAre(NameMsg("ann")));
    From(Lobby(lobby::CurrentlyConnectedData{{"ann", "bot"}}, lobby::CurrentlyConnected));
  }
  BoardEffects From(const std::string& message) { return model_.OnLobbyMessage(message); }
  BoardEffects Char(char32_t c) { return model_.OnKey(Key{Key::Named::kNone, c}); }
  BoardEffects Press(Key::Named key) { return model_.OnKey(Key{key, 0}); }
  // Types `line` and Enter: what that makes, every key's effects together.
  BoardEffects Line(std::u32string_view line) {
    // Effects are gathered over the whole line because some keys act at once, without Enter; a
    // message sent too early by a character would show up in the result.
    BoardEffects out;
    for (char32_t c : line) out.Append(Char(c));
    out.Append(Press(Key::Named::kEnter));
    return out;
  }
  // The log's lines, newest last.
  std::vector<ChatLog::Line> Log() { return model_.Lobby().log->View(200, 100); }
  std::string LastLine() {
    const auto lines = Log();
    return lines.empty() ? "" : lines.back().text;
  }
  std::string Question() { return model_.Lobby().question; }
  // bot invited by ann accepts game g1; ann presses Enter and the game server seats her.
  BoardEffects Playing() {
    // Needs Joined first. The invite only mirrors real play: it is the Accepted message that
    // raises the prompt, and Enter on the then empty input line that starts g1. The seat, the
    // names and the whole state follow as separate game records.
    Line(U"invite bot");
    From(Lobby(lobby::AcceptedData{"bot", "g1"}, lobby::Accepted));
    BoardEffects started = Press(Key::Named::kEnter);
    model_.OnGameRecord(Game("isPlayer1", std::string("\x01", 1)));
    model_.OnGameRecord(Game("Names", R"({"Player1":"ann","Player2":"bot"})"));
    model_.OnGameRecord(WholeState());
    return started;
  }
  // The match ends: bot wins 5-3.
  void BotWins() {
    // The score comes before the winner so that the banner can be made from both: 3 for Player1
    // and 5 for Player2, with Player2 named bot, reads "bot wins 5-3", the winner's points first.
    // The result's time runs from here, as the clock does not move in between.
    model_.OnGameRecord(Score(3, 5));
    model_.OnGameRecord(Game("Winner", "Player2"));
    model_.OnGameEnd("");
  }

  // Declared before model_, since members are initialised in this order and the model's time
  // source reads it.
  BoardModel::Clock::time_point now_{};
  BoardModel model_;
};

TEST_F(BoardModelTest, ALineThatIsNoCommandIsChatAndCommandsDoWhatTheySay) {
  Joined();
  const auto chat = [](const std::string& text) {
    return Lobby(lobby::ChatData{"ann", text}, lobby::Chat);
  };
  struct Case {
    std::u32string typed;
    std::vector<std::string> sent;
    std::string line;  // the log's newest line after it, when it adds one
  };
  // Runs of spaces shrink to one because a line is split into words and joined again. A leading
  // slash marks text as chat and is dropped, so "/help" sends "help" and "//x" sends "/x";
  // "/watch" is a command all the same.
  const std::vector<Case> cases = {
      {U"hello", {chat("hello")}, ""},
      {U"hello   there  you", {chat("hello there you")}, ""},
      {U"y", {chat("y")}, ""},  // no invitation asks
      {U"!top", {chat("!top")}, ""},
      {U"!me", {chat("!me")}, ""},
      {U"chat invite bot", {chat("invite bot")}, ""},
      {U"/ help", {chat("help")}, ""},
      {U"/help", {chat("help")}, ""},
      {U"//x", {chat("/x")}, ""},
      {U"invite bot", {Lobby(lobby::InviteData{"ann", "bot"}, lobby::Invite)}, ""},
      {U"invite", {}, "Please provide a player to invite"},
      {U"/watch", {}, "No match announced yet: /watch GAME_ID watches one"},
      {U"", {}, ""},
  };
  // The cases share one model, so each also relies on Enter having emptied the input line. A sent
  // chat must add nothing to the log by itself: it appears when the lobby sends it back.
  for (const Case& c : cases) {
    const std::size_t lines = Log().size();
    const BoardEffects out = Line(c.typed);
    EXPECT_EQ(out.to_lobby, c.sent);
    EXPECT_FALSE(out.exit);
    if (c.line.empty()) {
      EXPECT_EQ(Log().size(), lines);
    } else {
      EXPECT_EQ(LastLine(), c.line);
    }
  }
  EXPECT_EQ(Line(U"quit").exit, 0);
}

TEST_F(BoardModelTest, HelpListsEveryCommandAndKey) {
  Joined();
  const std::size_t before = Log().size();
  Line(U"help");
  std::string help;
  for (const auto& line : Log()) help += line.text + "\n";
  // Holds only if each help line takes one line of the log and the typed command is not echoed.
  EXPECT_EQ(Log().size(), before + HelpLines().size());
  for (const char* needle : {"invite NAME", "y / n", "Enter", "/watch", "!top", "!me", "quit",
                             "Ctrl-U", "Ctrl-W", "Ctrl-D", "PageUp", "w/s", "q concedes"}) {
    EXPECT_NE(help.find(needle), std::string::npos) << needle;
  }
}

TEST_F(BoardModelTest, AChatTooLongForTheLobbyIsRefusedWithTheLimit) {
  Joined();
  // The limit counts the encoded message, not the text alone, so the size of an empty chat from
  // ann is measured first. The text then fills the rest to exactly 1024 bytes, and one more x
  // makes the 1025 of the refusal.
  const std::size_t overhead = Lobby(lobby::ChatData{"ann", ""}, lobby::Chat).size();
  const std::u32string fits(1024 - overhead, U'x');
  EXPECT_EQ(Line(fits).to_lobby.size(), 1u);
  const BoardEffects refused = Line(fits + U"x");
  EXPECT_THAT(refused.to_lobby, IsEmpty());
  EXPECT_EQ(LastLine(),
            "a chat message is at most 1024 bytes as the lobby sends it, with your name; this one "
            "is 1025");
  EXPECT_EQ(Log().back().look, Look::kAlert);
}

TEST_F(BoardModelTest, TheInputLineEditsAsInAShell) {
  Joined();
  for (char32_t c : std::u32string(U"invite bob")) Char(c);
  Char(0x17);  // Ctrl-W
  EXPECT_EQ(model_.Lobby().input->Text(), "invite ");
  Char(0x15);  // Ctrl-U
  EXPECT_EQ(model_.Lobby().input->Text(), "");
  for (char32_t c : std::u32string(U"ab")) Char(c);
  // Puts the cursor on the a of "ab", so that Ctrl-D leaves "b".
  Press(Key::Named::kHome);
  Char(0x04);  // Ctrl-D deletes under the cursor on a line with text
  EXPECT_EQ(model_.Lobby().input->Text(), "b");
  Char(0x09);  // a tab, as other control characters, is no text
  EXPECT_EQ(model_.Lobby().input->Text(), "b");
  Press(Key::Named::kEnd);
  // The line must be empty for the next check, because Ctrl-D means quit only then. Going to the
  // end first makes Ctrl-U clear the line even where it deletes just what is before the cursor.
  Char(0x15);
  EXPECT_EQ(Char(0x04).exit, 0);  // and ends on an empty one
}

TEST_F(BoardModelTest, AnInvitationIsAnsweredWithYOrNAndLeavesWithItsPlayer) {
  Joined();
  From(Lobby(lobby::InviteData{"bot", "ann"}, lobby::Invite));
  From(Lobby(lobby::InviteData{"cy", "ann"}, lobby::Invite));
  EXPECT_EQ(Question(), "Play bot? y accepts, n declines");
  // The answer goes out on the key itself, without Enter, and names the two players in the reverse
  // order of the invitation. It settles the oldest invitation, so cy's question comes up next.
  EXPECT_THAT(Char(U'n').to_lobby,
              ElementsAre(Lobby(lobby::DeclineData{"ann", "bot"}, lobby::Decline)));
  EXPECT_EQ(Question(), "Play cy? y accepts, n declines");
  From(Lobby(lobby::DisconnectData{"cy"}, lobby::Disconnect));
  EXPECT_EQ(Question(), "Type to chat; help shows the commands");
  From(Lobby(lobby::InviteData{"bot", "ann"}, lobby::Invite));
  EXPECT_THAT(Char(U'y').to_lobby,
              ElementsAre(Lobby(lobby::AcceptData{"ann", "bot"}, lobby::Accept)));
  // One who started another match has no invitation out any more.
  From(Lobby(lobby::InviteData{"bot", "ann"}, lobby::Invite));
  // The news that bot is in a match must withdraw bot's question, or y would accept an invitation
  // that no longer stands.
  From(Lobby(lobby::CurrentlyConnectedData{{"bot", "cy"}}, lobby::InMatch));
  EXPECT_EQ(Question(), "Type to chat; help shows the commands");
}

// An accepted game that is off takes the prompt down, and Enter then starts nothing.
TEST_F(BoardModelTest, AnAcceptedGameThatIsOffTakesThePromptDown) {
  struct Case {
    const char* what;
    std::vector<std::string> lobby_says;
  };
  const std::vector<Case> cases = {
      {"expired",
       {Lobby(lobby::ErrorData{"the game with bot did not start in time"}, lobby::Error),
        Lobby(lobby::StartGameData{"ann", "g1"}, lobby::GameOff)}},
      {"the other started another game",
       {Lobby(lobby::ErrorData{"bot is in another game"}, lobby::Error),
        Lobby(lobby::StartGameData{"ann", "g1"}, lobby::GameOff)}},
      {"the other left", {Lobby(lobby::DisconnectData{"bot"}, lobby::Disconnect)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model for each case, as the fixture's own would carry over the log and any prompt
    // left by the case before. It still reads the fixture's clock.
    BoardModel model({"ann", ""}, [this] { return now_; });
    model.Start();
    model.OnLobbyMessage(
        Lobby(lobby::CurrentlyConnectedData{{"ann", "bot"}}, lobby::CurrentlyConnected));
    model.OnLobbyMessage(Lobby(lobby::AcceptedData{"bot", "g1"}, lobby::Accepted));
    EXPECT_EQ(model.Lobby().question, "Press Enter to connect to the game");
    // Another game's end changes nothing.
    model.OnLobbyMessage(Lobby(lobby::StartGameData{"ann", "g0"}, lobby::GameOff));
    EXPECT_EQ(model.Lobby().question, "Press Enter to connect to the game");
    for (const std::string& message : c.lobby_says) model.OnLobbyMessage(message);
    EXPECT_EQ(model.Lobby().question, "Type to chat; help shows the commands");
    // With the accepted game gone, Enter on an empty line must neither dial nor tell the lobby
    // that a game starts.
    const BoardEffects enter = model.OnKey(Key{Key::Named::kEnter, 0});
    EXPECT_FALSE(enter.dial_game);
    EXPECT_THAT(enter.to_lobby, IsEmpty());
    EXPECT_FALSE(model.ShowsGame());
  }
}

// The field comes only for a match that exists; a refusal is one line in the lobby's log.
TEST_F(BoardModelTest, TheFieldIsDrawnOnlyOnceTheMatchExists) {
  Joined();
  Line(U"invite bot");
  From(Lobby(lobby::AcceptedData{"bot", "g1"}, lobby::Accepted));
  const BoardEffects enter = Press(Key::Named::kEnter);
  // Enter does two things: it tells the lobby that the game starts and dials the game server with
  // the game id and the player's name. The name field of the lobby message stays empty in this
  // direction.
  EXPECT_THAT(enter.to_lobby, ElementsAre(Lobby(lobby::StartGameData{"", "g1"}, lobby::StartGame)));
  EXPECT_EQ(enter.dial_game, "g1:ann");
  EXPECT_FALSE(model_.ShowsGame());
  EXPECT_EQ(Question(), "connecting to game g1...");
  model_.OnGameRecord(Game("Message", "no game with that id was agreed in the lobby"));
  EXPECT_FALSE(model_.ShowsGame());
  // The server's refusal is an ordinary Message record, so it is kept until the connection ends
  // and becomes the log line then. No name is sent to the lobby, as that is how a player reports
  // back from a match that was really shown.
  const BoardEffects refused = model_.OnGameEnd("");
  EXPECT_TRUE(refused.close_game);
  EXPECT_THAT(refused.to_lobby, IsEmpty()) << "the lobby never had ann in a game";
  EXPECT_FALSE(refused.exit);
  EXPECT_FALSE(model_.ShowsGame());
  EXPECT_EQ(LastLine(), "no game with that id was agreed in the lobby");
  EXPECT_EQ(Log().back().look, Look::kAlert);
  EXPECT_EQ(Question(), "Type to chat; help shows the commands");

  // Watching a match that does not run, likewise.
  From(Lobby(lobby::ChatData{"lobby", "cy vs dee started: /watch g7"}, lobby::Chat));
  // Without an id, /watch takes the one from the lobby's latest announcement, here g7. The player
  // part of the opening text is empty and "watch" follows it.
  EXPECT_EQ(Line(U"/watch").dial_game, "g7::watch");
  model_.OnGameRecord(Game("Message", "no match is running for that game id"));
  model_.OnGameEnd("");
  EXPECT_FALSE(model_.ShowsGame());
  EXPECT_EQ(LastLine(), "no match is running for that game id");

  // A seat draws the field; a spectator's whole state does.
  Playing();
  EXPECT_TRUE(model_.ShowsGame());
  EXPECT_EQ(model_.Game().names.Player2, "bot");
  EXPECT_TRUE(model_.Game().isPlayer1);
}

TEST_F(BoardModelTest, TheMatchKeepsTheLobbyAndSaysItIsBackAfter) {
  Joined();
  Playing();
  const BoardEffects moved = Char(U'w');
  ASSERT_EQ(moved.to_game.size(), 1u);
  EXPECT_NE(moved.to_game[0].find(R"("Player1.Pos")"), std::string::npos) << moved.to_game[0];
  BotWins();
  EXPECT_TRUE(model_.ShowsResult());
  EXPECT_EQ(model_.Game().banner, "bot wins 5-3");
  // No key is pressed, so the result ends by the five second limit alone.
  now_ += kResultAtMost;
  const BoardEffects back = model_.OnTime();
  EXPECT_FALSE(back.dial_lobby);
  EXPECT_TRUE(back.close_game);
  // The lobby connection was kept through the match, so sending the name again on it is what
  // reports ann back; nothing is dialled.
  EXPECT_THAT(back.to_lobby, ElementsAre(NameMsg("ann")));
  EXPECT_FALSE(model_.ShowsGame());
  EXPECT_EQ(LastLine(), "bot wins 5-3");
  // The lobby's line of the result reaches the log.
  From(Lobby(lobby::ChatData{"lobby", "bot beat ann 5-3 (bot 1516 +16, ann 1484 -16)"},
             lobby::Chat));
  EXPECT_EQ(LastLine(), "lobby : bot beat ann 5-3 (bot 1516 +16, ann 1484 -16)");
}

TEST_F(BoardModelTest, ConcedingOrStoppingWatchingGoesBackToTheLobby) {
  Joined();
  Playing();
  const BoardEffects conceded = Char(U'q');
  // Conceding as Player1 names the other seat as the winner. Records are sent before the
  // connection is dropped, which is why one step can hold both. There is no result screen: the
  // board goes straight back to the lobby.
  EXPECT_THAT(conceded.to_game, ElementsAre(Game("Winner", "Player2")));
  EXPECT_TRUE(conceded.close_game);
  EXPECT_THAT(conceded.to_lobby, ElementsAre(NameMsg("ann")));
  EXPECT_EQ(LastLine(), "You conceded the game");

  // The q that conceded counts as a key of the game, so a line typed within 300 ms of it would be
  // swallowed.
  now_ += 1s;
  EXPECT_EQ(Line(U"/watch g7").dial_game, "g7::watch");
  model_.OnGameRecord(WholeState());
  EXPECT_TRUE(model_.ShowsGame());
  EXPECT_THAT(Char(U'w').to_game, IsEmpty()) << "a spectator moves nothing";
  const BoardEffects left = Char(U'q');
  EXPECT_THAT(left.to_game, IsEmpty());
  EXPECT_THAT(left.to_lobby, IsEmpty());
  EXPECT_EQ(LastLine(), "You stopped watching");
}

// The result is seen at least a second, and a key held across the end never types in the lobby.
TEST_F(BoardModelTest, TheResultStaysAndTheGamesKeysNeverReachTheInputLine) {
  Joined();
  Playing();
  BotWins();
  // The repeats cover 1200 ms. The 25th comes at 1000 ms and takes the result down; the five after
  // it fall in the quiet time.
  for (int i = 0; i < 30; ++i) {  // w held: a repeat every 40 ms
    now_ += 40ms;
    Char(U'w');
  }
  EXPECT_FALSE(model_.ShowsResult()) << "a key after a second goes on";
  EXPECT_EQ(LastLine(), "bot wins 5-3");
  // These 800 ms are longer than kKeysQuiet, so they stay out of the input line only because each
  // swallowed key starts the 300 ms anew.
  for (int i = 0; i < 20; ++i) {  // still held
    now_ += 40ms;
    Char(U'w');
  }
  EXPECT_EQ(model_.Lobby().input->Text(), "");
  // A gap of exactly kKeysQuiet is enough: the next key belongs to the lobby.
  now_ += kKeysQuiet;
  Char(U'h');
  EXPECT_EQ(model_.Lobby().input->Text(), "h");

  // Before a second, nothing ends it; after five it ends alone, and with no key held the
  // next key is the lobby's at once.
  Playing();
  // The h was still on the input line when Playing typed its invite, so that line went out as
  // chat. The match starts all the same, as it hangs on the Accepted message.
  BotWins();
  now_ += 900ms;
  Char(U'x');
  EXPECT_TRUE(model_.ShowsResult());
  // The deadline counts from the moment the match ended, not from the last key: the x at 900 ms
  // does not put it off.
  EXPECT_EQ(model_.NextDeadline(), now_ - 900ms + kResultAtMost);
  now_ += kResultAtMost;
  model_.OnTime();
  EXPECT_FALSE(model_.ShowsGame());
  // End and Ctrl-U empty the line whatever it holds, so the q that follows is seen alone. It is
  // text again here, where in a match it would concede.
  Press(Key::Named::kEnd);
  Char(0x15);
  Char(U'q');
  EXPECT_EQ(model_.Lobby().input->Text(), "q");
}

TEST_F(BoardModelTest, TheStarFollowsTheLobbysNewsOfWhoIsInAMatch) {
  Joined();
  From(Lobby(lobby::ConnectData{"cy"}, lobby::Connect));
  const auto stars = [&] {
    std::vector<std::string> out;
    for (const auto& entry : model_.Lobby().players) {
      if (entry.in_game) out.push_back(entry.name);
    }
    return out;
  };
  From(Lobby(lobby::CurrentlyConnectedData{{"ann", "bot"}}, lobby::InMatch));
  EXPECT_THAT(stars(), ElementsAre("ann", "bot"));
  From(Lobby(lobby::CurrentlyConnectedData{{"ann", "bot"}}, lobby::BackInLobby));
  EXPECT_THAT(stars(), IsEmpty());
  From(Lobby(lobby::CurrentlyConnectedData{{"bot"}}, lobby::InMatch));
  // InMatchNow carries the full list of those playing and replaces what was known, so bot loses
  // the star without any BackInLobby.
  From(Lobby(lobby::CurrentlyConnectedData{{"cy"}}, lobby::InMatchNow));
  EXPECT_THAT(stars(), ElementsAre("cy"));
  // A match announced in the chat is for /watch; the star comes from the news alone.
  From(Lobby(lobby::ChatData{"lobby", "ann vs bot started: /watch g3"}, lobby::Chat));
  EXPECT_THAT(stars(), ElementsAre("cy"));
}

TEST_F(BoardModelTest, OnlyErrorsAreInTheAlertLook) {
  Joined();
  From(Lobby(lobby::AcceptedData{"bot", "g1"}, lobby::Accepted));
  EXPECT_EQ(Log().back().look, Look::kPlain);
  From(
      Lobby(lobby::ErrorData{"you are sending too fast: at most 20 chats at once, then 5 a second"},
            lobby::Error));
  EXPECT_EQ(Log().back().look, Look::kAlert);
  // An error leaves the prompt standing; only the GameOff for g1 takes it down.
  EXPECT_EQ(model_.Lobby().question_look, Look::kBold) << "the prompt asks for a key";
  From(Lobby(lobby::StartGameData{"ann", "g1"}, lobby::GameOff));
  EXPECT_EQ(model_.Lobby().question_look, Look::kPlain) << "the hint";
}

TEST_F(BoardModelTest, ALobbyLostDuringAMatchEndsTheBoardAfterIt) {
  Joined();
  Playing();
  // The match has its own connection and goes on without the lobby. The end is remembered and
  // acted on once the result goes, with nothing sent to a lobby that is no longer there.
  EXPECT_FALSE(model_.OnLobbyEnd("").exit);
  EXPECT_TRUE(model_.ShowsGame());
  BotWins();
  now_ += kResultAtMost;
  const BoardEffects after = model_.OnTime();
  EXPECT_EQ(after.exit, 2);
  EXPECT_EQ(after.exit_line, "quarbel-board: the lobby closed the connection");
  EXPECT_THAT(after.to_lobby, IsEmpty());
}

class AskedName : public BoardModelTest {
 protected:
  AskedName() : BoardModelTest({"", ""}) {}
};

// The name goes as typed, and the lobby's refusal, in its own words, asks for another.
TEST_F(AskedName, ANameTheLobbyRefusesIsAskedAgainWithItsReason) {
  EXPECT_THAT(model_.Start().to_lobby, IsEmpty());
  EXPECT_EQ(Question(), "Your name:");
  const BoardEffects sent = Line(U"a b");
  // The name and the request to dial come in one step, which works because the front end dials
  // before it sends. The space in the name is kept: judging names is left to the lobby.
  EXPECT_TRUE(sent.dial_lobby) << "dialled as the name is sent, whenever that is";
  EXPECT_THAT(sent.to_lobby, ElementsAre(NameMsg("a b")));
  EXPECT_EQ(Question(), "joining the lobby as a b...");
  From(Lobby(lobby::ErrorData{"a name must not hold white space or control characters"},
             lobby::Error));
  // The reason came in the error before, but the question returns only when the connection closes.
  // That is also why the next name has to dial again.
  EXPECT_FALSE(model_.OnLobbyEnd("").exit);
  EXPECT_EQ(LastLine(),
            "a name must not hold white space or control characters; type another name");
  EXPECT_EQ(Question(), "Your name:");
  const BoardEffects again = Line(U"ann");
  EXPECT_TRUE(again.dial_lobby);
  EXPECT_THAT(again.to_lobby, ElementsAre(NameMsg("ann")));
  From(Lobby(lobby::CurrentlyConnectedData{{"ann"}}, lobby::CurrentlyConnected));
  EXPECT_EQ(Question(), "Type to chat; help shows the commands");
}

TEST_F(BoardModelTest, ANameGivenOnTheCommandLineThatIsRefusedEndsTheBoard) {
  model_.Start();
  From(Lobby(lobby::ErrorData{"the name ann is in use"}, lobby::Error));
  // The same refusal as for a typed name, but a name from the options is not asked for on screen,
  // so the board stops with status 2 and gives the reason.
  const BoardEffects end = model_.OnLobbyEnd("");
  EXPECT_EQ(end.exit, 2);
  EXPECT_EQ(end.exit_line, "quarbel-board: the name ann is in use");
}

class Watching : public BoardModelTest {
 protected:
  Watching() : BoardModelTest({"", "g7"}) {}
};

TEST_F(Watching, AMatchThatDoesNotRunIsTheRefusalAndStatusOne) {
  model_.Start();
  EXPECT_FALSE(model_.ShowsGame());
  model_.OnGameRecord(Game("Message", "no match is running for that game id"));
  // With no lobby to go back to, a refused watch ends the board, with status 1 where a failed
  // lobby gives 2.
  const BoardEffects end = model_.OnGameEnd("");
  EXPECT_EQ(end.exit, 1);
  EXPECT_EQ(end.exit_line, "quarbel-board: no match is running for that game id");
}

TEST_F(Watching, TheResultIsPrintedAtTheEnd) {
  model_.Start();
  model_.OnGameRecord(WholeState());
  model_.OnGameRecord(Game("Names", R"({"Player1":"ann","Player2":"bot"})"));
  EXPECT_TRUE(model_.ShowsGame());
  BotWins();
  // Exactly one second after the end is already enough for a key to close the result.
  now_ += kResultAtLeast;
  const BoardEffects end = Char(U' ');
  EXPECT_EQ(end.exit, 0);
  // The result is printed bare, while the failures carry the program's name in front.
  EXPECT_EQ(end.exit_line, "bot wins 5-3");
}

}  // namespace
}  // namespace board
