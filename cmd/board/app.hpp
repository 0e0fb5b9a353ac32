#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cmd/board/draw.hpp"
#include "cmd/board/link.hpp"
#include "cmd/board/options.hpp"
#include "internal/board/board_model.hpp"

namespace board_main {

// The board's one UI thread: it owns curses and the connections, reads the connections between
// keys, hands every key, message and record to the board's model, does what the model asks,
// and draws at most once a frame.
class App {
 public:
  // `lobby` is dialled already (empty when only watching); `watched` likewise for --watch.
  App(const Options& options, support::UniqueFd lobby, support::UniqueFd watched);

  // Runs until the model says stop; returns the exit status. exit_line() then says why, if
  // there is something to say.
  int Run();
  const std::string& exit_line() const { return exit_line_; }

 private:
  using Clock = std::chrono::steady_clock;

  std::optional<Clock::time_point> NextDeadline() const;
  bool Wait(std::optional<Clock::time_point> until, bool links);
  void ReadKeys();
  // Each returns whether chunks may be left for the next turn.
  bool DrainLobby();
  bool DrainGame();
  void Apply(board::BoardEffects effects);
  void LogRates(Clock::time_point now);
  void DrawNow();

  const Options options_;
  const sigset_t wait_mask_;  // resizes come through only while waiting
  board::BoardModel model_;
  bool running_ = true;
  int status_ = 0;
  std::string exit_line_;

  std::unique_ptr<Link> lobby_;
  std::unique_ptr<Link> game_;

  Painter painter_;
  bool dirty_ = true;
  Clock::time_point last_frame_{};

  // Frames drawn and game records taken since rates_since_, for the debug log.
  int frames_ = 0;
  int records_ = 0;
  Clock::time_point rates_since_ = Clock::now();
};

}  // namespace board_main
