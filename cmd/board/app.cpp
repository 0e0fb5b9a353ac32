#include "cmd/board/app.hpp"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "cmd/board/draw.hpp"
#include "cmd/board/terminal.hpp"
#include "internal/board/layout.hpp"
#include "internal/board/lobby_layout.hpp"
#include "internal/client/game_dial.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/pong/pong.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/tcp.hpp"

namespace board_main {
namespace {

constexpr std::chrono::microseconds kFrame{16'667};  // at most 60 frames a second
constexpr int kChunksPerTurn = 512;             // chunks drained between two looks at the keyboard
constexpr std::chrono::seconds kRatesEvery{1};  // between two debug lines of the frame rate

std::unique_ptr<Link> LobbyLink(support::UniqueFd conn) {
  return std::make_unique<Link>(std::move(conn), lobby::MessageFramer());
}

// The model's key for what curses read; nullopt for a key the board has no use for.
std::optional<board::Key> KeyOf(int status, unsigned key) {
  using Named = board::Key::Named;
  if (status != KEY_CODE_YES) return board::Key{Named::kNone, static_cast<char32_t>(key)};
  switch (key) {
    case KEY_ENTER:
      return board::Key{Named::kEnter};
    case KEY_BACKSPACE:
      return board::Key{Named::kBackspace};
    case KEY_DC:
      return board::Key{Named::kDelete};
    case KEY_LEFT:
      return board::Key{Named::kLeft};
    case KEY_RIGHT:
      return board::Key{Named::kRight};
    case KEY_UP:
      return board::Key{Named::kUp};
    case KEY_DOWN:
      return board::Key{Named::kDown};
    case KEY_HOME:
      return board::Key{Named::kHome};
    case KEY_END:
      return board::Key{Named::kEnd};
    case KEY_PPAGE:
      return board::Key{Named::kPageUp};
    case KEY_NPAGE:
      return board::Key{Named::kPageDown};
    default:
      return std::nullopt;
  }
}

}  // namespace

App::App(const Options& options, support::UniqueFd lobby, support::UniqueFd watched)
    : options_(options), wait_mask_(WaitMask()), model_({options.name, options.watch}, Clock::now) {
  if (lobby) lobby_ = LobbyLink(std::move(lobby));
  if (watched) {
    game_ = std::make_unique<Link>(std::move(watched), pong::RecordFramer());
  }
}

int App::Run() {
  SetUpLooks();
  timeout(0);  // keys are read once the wait below says they are there
  model_.Resized(LINES);
  Apply(model_.Start());
  while (running_) {
    const bool lobby_backlog = DrainLobby();
    const bool game_backlog = DrainGame();
    // Most turns nothing is due, and the screen stays as it is.
    if (board::BoardEffects due = model_.OnTime(); running_ && !due.None()) Apply(std::move(due));
    LogRates(Clock::now());
    if (!running_) break;
    if (dirty_ && Clock::now() - last_frame_ >= kFrame) DrawNow();
    const bool backlog = lobby_backlog || game_backlog;
    // While a frame is due, what comes meanwhile waits for it, drained all at once.
    if (Wait(backlog ? Clock::now() : NextDeadline(), !dirty_)) ReadKeys();
  }
  return status_;
}

// The next moment something is due without a key or a chunk: a frame, the model's next
// step, the rate line.
std::optional<App::Clock::time_point> App::NextDeadline() const {
  std::optional<Clock::time_point> next = model_.NextDeadline();
  auto consider = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  if (dirty_) consider(last_frame_ + kFrame);
  if (frames_ > 0 || records_ > 0) consider(rates_since_ + kRatesEvery);
  return next;
}

// Sleeps until a key is typed, a signal (a resize) comes, `until` passes or, with `links`, a
// connection has something; true when the keyboard may have something.
bool App::Wait(std::optional<Clock::time_point> until, bool links) {
  timespec wait{};
  if (until) {
    // A deadline already past counts as zero, because ppoll refuses a negative time. With 1.25 s
    // left, tv_sec becomes 1 and tv_nsec 250,000,000.
    const auto left = std::max<Clock::duration>(Clock::duration::zero(), *until - Clock::now());
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
    wait.tv_sec = static_cast<time_t>(whole.count());
    wait.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - whole).count());
  }
  pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}};
  // Shares its indexes with fds; slot 0 stays null because that one is the keyboard.
  Link* polled[3] = {};
  nfds_t count = 1;
  for (Link* link : {lobby_.get(), game_.get()}) {
    if (!links || !link || !link->Wanted()) continue;
    fds[count] = {link->fd(), POLLIN, 0};
    polled[count++] = link;
  }
  // ppoll installs wait_mask_ and goes to sleep in one step, so a signal held back until now
  // interrupts this sleep and cannot slip in just before it.
  const int ready = ::ppoll(fds, count, until ? &wait : nullptr, &wait_mask_);
  // Zero is the timeout. A negative result is usually a signal, and returning true lets get_wch
  // fetch the KEY_RESIZE that may follow from it.
  if (ready <= 0) return ready < 0;
  for (nfds_t i = 1; i < count; ++i) {
    // Any event counts, hang-ups and errors included: the read that follows is what finds out how
    // the connection ended.
    if (fds[i].revents != 0) polled[i]->MarkReadable();
  }
  return (fds[0].revents & POLLIN) != 0;
}

// Every key curses has or can read now; a resize comes as KEY_RESIZE.
void App::ReadKeys() {
  wint_t key = 0;
  for (int status; running_ && (status = get_wch(&key)) != ERR;) {
    dirty_ = true;
    if (status == KEY_CODE_YES && key == KEY_RESIZE) {
      model_.Resized(LINES);
      continue;
    }
    if (const std::optional<board::Key> typed = KeyOf(status, static_cast<unsigned>(key))) {
      Apply(model_.OnKey(*typed));
    }
  }
}

bool App::DrainLobby() {
  for (int i = 0; i < kChunksPerTurn && running_; ++i) {
    std::optional<Chunk> chunk = lobby_ ? lobby_->TryTake() : std::nullopt;
    if (!chunk) return false;
    dirty_ = true;
    if (chunk->end) {
      lobby_.reset();
      Apply(model_.OnLobbyEnd(chunk->why));
      return false;
    }
    Apply(model_.OnLobbyMessage(chunk->bytes));
  }
  return running_;
}

bool App::DrainGame() {
  for (int i = 0; i < kChunksPerTurn && running_; ++i) {
    std::optional<Chunk> chunk = game_ ? game_->TryTake() : std::nullopt;
    if (!chunk) return false;
    dirty_ = true;
    if (chunk->end) {
      Apply(model_.OnGameEnd(chunk->why));
      return false;
    }
    ++records_;
    Apply(model_.OnGameRecord(chunk->bytes));
  }
  return running_;
}

// Does what the model asks, in its order; a failed dial is the model's to hear.
void App::Apply(board::BoardEffects effects) {
  dirty_ = true;
  if (effects.dial_lobby) {
    support::Result<support::UniqueFd> conn = support::tcp::Dial(options_.lobby.Text());
    if (conn.error) return Apply(model_.OnLobbyDialFailed(conn.error.Text()));
    lobby_ = LobbyLink(std::move(conn.value));
  }
  // A connection that takes no more writes is over, as when it is read to its end; what the
  // model makes of that comes after these effects.
  std::optional<board::BoardEffects> later;
  for (const std::string& message : effects.to_lobby) {
    if (!lobby_) break;
    // As quarbel logs it: the debug log tells, among other things, the name joined with.
    support::debug_log::Debug("writing egress message to server",
                              {support::debug_log::Bytes("message", message)});
    if (support::Error sent = lobby_->Send(message)) {
      lobby_.reset();
      later = model_.OnLobbyEnd(sent.Text());
    }
  }
  for (const std::string& record : effects.to_game) {
    if (!game_) break;
    if (support::Error sent = game_->Send(record)) {
      game_.reset();
      board::BoardEffects ended = model_.OnGameEnd(sent.Text());
      if (later) {
        later->Append(std::move(ended));
      } else {
        later = std::move(ended);
      }
    }
  }
  if (effects.close_game) game_.reset();
  if (effects.dial_game) {
    game_.reset();
    support::Result<support::UniqueFd> conn =
        client::DialGame(options_.game.Text(), *effects.dial_game);
    if (conn.error) return Apply(model_.OnGameDialFailed(conn.error.Text()));
    game_ = std::make_unique<Link>(std::move(conn.value), pong::RecordFramer());
  }
  if (effects.exit) {
    running_ = false;
    status_ = *effects.exit;
    exit_line_ = std::move(effects.exit_line);
    return;
  }
  if (later) Apply(std::move(*later));
}

// One debug line a second while anything is drawn or received: how far updates are
// coalesced, and that frames stay within the frame rate.
void App::LogRates(Clock::time_point now) {
  // After a quiet spell the counts cover all the time since rates_since_, which can be much more
  // than a second.
  if (now - rates_since_ < kRatesEvery) return;
  if (frames_ > 0 || records_ > 0) {
    support::debug_log::Debug("rates",
                              {support::debug_log::Text("frames", std::to_string(frames_)),
                               support::debug_log::Text("records", std::to_string(records_))});
  }
  frames_ = records_ = 0;
  rates_since_ = now;
}

void App::DrawNow() {
  ++frames_;
  last_frame_ = Clock::now();
  dirty_ = false;
  if (model_.ShowsGame())
    return painter_.Draw(board::LayoutGame(model_.Game(), LINES, COLS), -1, 0);
  board::LobbyFrame out = board::LayoutLobby(model_.Lobby(), LINES, COLS);
  painter_.Draw(std::move(out.frame), out.cursor_row, out.cursor_col);
}

}  // namespace board_main
