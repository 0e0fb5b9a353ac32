#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/board/chat_log.hpp"
#include "internal/board/game_view.hpp"
#include "internal/board/line_editor.hpp"
#include "internal/board/lobby_layout.hpp"
#include "internal/board/presence.hpp"
#include "internal/client/game_session.hpp"

namespace board {

// A key as the front end reads it: a named key, or a character (control characters as typed,
// Ctrl-U as 0x15).
struct Key {
  enum class Named {
    kNone,
    kEnter,
    kBackspace,
    kDelete,
    kLeft,
    kRight,
    kUp,
    kDown,
    kHome,
    kEnd,
    kPageUp,
    kPageDown,
  };
  Named named = Named::kNone;
  char32_t ch = 0;  // when named is kNone
};

// What a step asks of the front end, done in the order of the members.
struct BoardEffects {
  bool dial_lobby = false;               // dial the lobby again (its last connection ended)
  std::vector<std::string> to_lobby;     // whole lobby messages, type byte first
  std::vector<std::string> to_game;      // records for the game connection
  bool close_game = false;               // drop the game connection
  std::optional<std::string> dial_game;  // dial the game server with this opening text
  std::optional<int> exit;               // stop with this status, saying exit_line
  std::string exit_line;

  // `later`'s effects after these.
  void Append(BoardEffects later);
  // Nothing to do, and so nothing changed on screen.
  bool None() const {
    return !dial_lobby && to_lobby.empty() && to_game.empty() && !close_game && !dial_game && !exit;
  }
};

// How long the result stays up whatever is pressed, and at most without a key.
inline constexpr std::chrono::seconds kResultAtLeast{1};
inline constexpr std::chrono::seconds kResultAtMost{5};
// After a match, keys that come closer together than this are the game's still (a key held
// as the match ended repeats): they never reach the lobby's input line.
inline constexpr std::chrono::milliseconds kKeysQuiet{300};

// The board's behaviour, free of curses and sockets, in the shape of the lobby's room: events
// in (keys, lobby messages, game records, the ends of connections, time), effects out, and
// the screen to draw read from it. Time reaches it only through the clock it is given.
class BoardModel {
 public:
  using Clock = std::chrono::steady_clock;
  using TimeSource = std::function<Clock::time_point()>;

  struct Options {
    std::string name;   // empty: asked on screen
    std::string watch;  // a game id to watch without the lobby
  };

  // With `name`, the front end has dialled the lobby already; with `watch`, the game server as
  // a spectator of that game. Without either, the lobby is dialled once the name is typed.
  BoardModel(Options options, TimeSource now);

  BoardEffects Start();
  BoardEffects OnKey(Key key);
  // One whole lobby message.
  BoardEffects OnLobbyMessage(std::string_view message);
  // The lobby connection ended: `why` is empty for an orderly close.
  BoardEffects OnLobbyEnd(std::string_view why);
  BoardEffects OnLobbyDialFailed(std::string_view why);
  // One game record.
  BoardEffects OnGameRecord(std::string_view record);
  BoardEffects OnGameEnd(std::string_view why);
  BoardEffects OnGameDialFailed(std::string_view why);
  // Does what is due by now: the end of the result.
  BoardEffects OnTime();
  // When OnTime has something to do next.
  std::optional<Clock::time_point> NextDeadline() const;
  // The terminal's height, for the log's pages.
  void Resized(int rows) { rows_ = rows; }

  // What to draw: the game screen while a match is shown, else the lobby.
  bool ShowsGame() const { return game_ && game_->stage != GameStage::kConnecting; }
  GameView Game() const;
  LobbyView Lobby();
  // Whether the game screen is the result, and so waits for no move.
  bool ShowsResult() const { return game_ && game_->stage == GameStage::kResult; }

 private:
  // Where the board is with the lobby.
  enum class Stage {
    kAskName,  // the name is being typed
    kJoining,  // the name is sent, the lobby has not taken it yet
    kLobby,    // in the lobby
    kNone,     // only watching, without the lobby
  };
  // Where a match is: dialled and not yet there (the lobby stays on screen), drawn, or over.
  enum class GameStage { kConnecting, kShown, kResult };
  struct Match {
    GameStage stage = GameStage::kConnecting;
    bool spectator = false;
    std::string game_id;
    std::unique_ptr<client::GameSession> session;
    MatchNames names;
    std::string last_message;  // the server's latest Message, which a refusal is
    Clock::time_point result_from{};
  };
  struct Accepted {
    std::string game_id;
    std::string partner;
  };

  void Note(std::string text, Look look = Look::kPlain);
  BoardEffects Exit(int status, std::string line);

  BoardEffects LobbyKey(Key key);
  BoardEffects GameKey(Key key);
  BoardEffects Submit();
  BoardEffects SubmitName(std::string line);
  BoardEffects Command(const std::vector<std::string>& words);
  BoardEffects Chat(const std::vector<std::string>& words);
  BoardEffects AnswerInvite(bool accept);
  void ShowHelp();

  BoardEffects StartMatch(std::string game_id, bool spectator);
  // The match's field goes; `line` is told in the lobby's log.
  BoardEffects EndMatch(std::string line, Look look);
  // The lobby counts a player in its match until told it is back.
  void SayBack(BoardEffects& out);

  const Options options_;
  TimeSource now_;
  std::string name_;
  Stage stage_;
  bool lobby_open_ = true;    // the lobby connection has not ended
  std::string join_refusal_;  // the lobby's error while joining, shown when it closes
  int rows_ = 24;

  Presence presence_;
  ChatLog log_;
  LineEditor input_;
  std::deque<std::string> invitations_;  // inviting players, oldest first
  std::optional<Accepted> accepted_;     // Enter starts it
  std::string last_announced_;           // game id of the latest match the lobby announced

  std::optional<Match> game_;
  std::optional<Clock::time_point> last_game_key_;  // of the match on screen
  std::optional<Clock::time_point> quiet_until_;    // keys before it are the game's
};

// The help: every command and key of the lobby and the match.
std::vector<std::string> HelpLines();

}  // namespace board
