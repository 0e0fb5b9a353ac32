#pragma once

#include <signal.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/board/draw.hpp"
#include "cmd/board/link.hpp"
#include "cmd/board/options.hpp"
#include "internal/board/chat_log.hpp"
#include "internal/board/game_view.hpp"
#include "internal/board/line_editor.hpp"
#include "internal/board/lobby_event.hpp"
#include "internal/board/presence.hpp"
#include "internal/client/game_session.hpp"

namespace board_main {

// The board's one UI thread: it owns curses, the connections and every piece of state, reads
// the connections between keys, and draws at most once a frame.
class App {
 public:
  // `lobby` is dialled already (empty when only watching); `watched` likewise for --watch.
  App(const Options& options, support::UniqueFd lobby, support::UniqueFd watched);

  // Runs until the player quits or a connection the board cannot do without ends; returns the
  // exit status. exit_line() then says why, if there is something to say.
  int Run();
  const std::string& exit_line() const { return exit_line_; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kAskName, kLobby, kGame, kResult };

  std::optional<Clock::time_point> NextDeadline() const;
  bool Wait(std::optional<Clock::time_point> until, bool links);
  void ReadKeys();
  void HandleKey(int status, unsigned key);
  void LobbyKey(int status, unsigned key);
  void GameKey(int status, unsigned key);
  void SubmitLine();
  void RunCommand(const std::vector<std::string>& words);
  void AnswerInvite(bool accept);

  bool DialLobby();
  void SendName();
  void Rejoin();
  // Each returns whether chunks may be left for the next turn.
  bool DrainLobby();
  void OnLobbyMessage(const std::string& message);
  void OnLobbyEnd(const Chunk& end);

  void StartMatch(const std::string& game_id, bool spectator);
  void AttachGame(support::UniqueFd conn, bool spectator);
  bool DrainGame();
  void OnGameRecord(const std::string& record);
  void EnterResult();
  void FinishResult();
  void LeaveMatch();
  void Timers();
  void LogRates(Clock::time_point now);

  void DrawNow();
  void Stop(int status, std::string line);
  void Note(const std::string& text, board::Look look = board::Look::kPlain);

  const Options options_;
  const sigset_t wait_mask_;  // resizes come through only while waiting
  std::string name_;
  Phase phase_;
  bool running_ = true;
  int status_ = 0;
  std::string exit_line_;

  std::unique_ptr<Link> lobby_;
  bool joined_ = false;     // the lobby took the name
  bool rejoining_ = false;  // joining again after a match
  Clock::time_point rejoin_deadline_{};
  std::optional<Clock::time_point> retry_at_;
  std::string last_lobby_error_;

  board::Presence presence_;
  board::ChatLog log_;
  board::LineEditor input_;
  std::deque<std::string> invitations_;  // inviting players, oldest first
  std::optional<std::string> accepted_game_;
  std::string last_announced_;  // game id of the latest match the lobby announced

  std::unique_ptr<Link> game_;
  std::unique_ptr<client::GameSession> session_;
  board::GameView view_;
  bool winner_seen_ = false;
  Clock::time_point result_until_{};

  Painter painter_;
  bool dirty_ = true;
  Clock::time_point last_frame_{};

  // Frames drawn and game records taken since rates_since_, for the debug log.
  int frames_ = 0;
  int records_ = 0;
  Clock::time_point rates_since_ = Clock::now();
};

}  // namespace board_main
