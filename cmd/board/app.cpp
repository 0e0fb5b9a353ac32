#include "cmd/board/app.hpp"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "cmd/board/draw.hpp"
#include "cmd/board/terminal.hpp"
#include "internal/board/layout.hpp"
#include "internal/board/lobby_layout.hpp"
#include "internal/board/result_text.hpp"
#include "internal/client/client_utils.hpp"
#include "internal/client/game_dial.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/pong/pong.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/fields.hpp"
#include "internal/support/tcp.hpp"
#include "internal/support/visible.hpp"

namespace board_main {
namespace {

using namespace std::chrono_literals;
using support::Visible;

constexpr std::chrono::microseconds kFrame{16'667};     // at most 60 frames a second
constexpr std::chrono::seconds kResultShown{5};         // the result stays this long at most
constexpr std::chrono::seconds kRejoinPatience{5};      // for the old connection to be gone
constexpr std::chrono::milliseconds kRejoinRetry{200};  // between two tries of the name
constexpr int kChunksPerTurn = 512;             // chunks drained between two looks at the keyboard
constexpr std::chrono::seconds kRatesEvery{1};  // between two debug lines of the frame rate

constexpr std::string_view kWatchHelp =
    "/watch <game id> to watch a match, /watch alone for the latest one announced";

}  // namespace

App::App(const Options& options, support::UniqueFd lobby, support::UniqueFd watched)
    : options_(options), wait_mask_(WaitMask()), name_(options.name), phase_(Phase::kAskName) {
  if (lobby)
    lobby_ = std::make_unique<Link>(std::move(lobby),
                                    json::StreamFramer(json::Layout::kTypeByteThenValue));
  if (watched) {
    AttachGame(std::move(watched), true);
  } else if (!name_.empty()) {
    SendName();
    phase_ = Phase::kLobby;
  } else {
    Note("Welcome to quarbel. Type your name and press Enter.", board::Look::kBold);
  }
}

int App::Run() {
  SetUpLooks();
  timeout(0);  // keys are read once the wait below says they are there
  while (running_) {
    const bool lobby_backlog = DrainLobby();
    const bool game_backlog = DrainGame();
    Timers();
    if (!running_) break;
    if (dirty_ && Clock::now() - last_frame_ >= kFrame) DrawNow();
    const bool backlog = lobby_backlog || game_backlog;
    // While a frame is due, what comes meanwhile waits for it, drained all at once.
    if (Wait(backlog ? Clock::now() : NextDeadline(), !dirty_)) ReadKeys();
  }
  return status_;
}

// The next moment something is due without a key or a chunk: a frame, the end of the result,
// another try of the name, the rate line.
std::optional<App::Clock::time_point> App::NextDeadline() const {
  std::optional<Clock::time_point> next;
  auto consider = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  if (dirty_) consider(last_frame_ + kFrame);
  if (phase_ == Phase::kResult) consider(result_until_);
  if (retry_at_) consider(*retry_at_);
  if (frames_ > 0 || records_ > 0) consider(rates_since_ + kRatesEvery);
  return next;
}

// Sleeps until a key is typed, a signal (a resize) comes, `until` passes or, with `links`, a
// connection has something; true when the keyboard may have something.
bool App::Wait(std::optional<Clock::time_point> until, bool links) {
  timespec wait{};
  if (until) {
    const auto left = std::max<Clock::duration>(Clock::duration::zero(), *until - Clock::now());
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
    wait.tv_sec = static_cast<time_t>(whole.count());
    wait.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - whole).count());
  }
  pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}};
  Link* polled[3] = {};
  nfds_t count = 1;
  for (Link* link : {lobby_.get(), game_.get()}) {
    if (!links || !link || !link->Wanted()) continue;
    fds[count] = {link->fd(), POLLIN, 0};
    polled[count++] = link;
  }
  const int ready = ::ppoll(fds, count, until ? &wait : nullptr, &wait_mask_);
  if (ready <= 0) return ready < 0;
  for (nfds_t i = 1; i < count; ++i) {
    if (fds[i].revents != 0) polled[i]->MarkReadable();
  }
  return (fds[0].revents & POLLIN) != 0;
}

// Every key curses has or can read now; a resize comes as KEY_RESIZE.
void App::ReadKeys() {
  wint_t key = 0;
  for (int status; running_ && (status = get_wch(&key)) != ERR;) {
    HandleKey(status, static_cast<unsigned>(key));
  }
}

void App::Stop(int status, std::string line) {
  running_ = false;
  status_ = status;
  exit_line_ = std::move(line);
}

void App::Note(const std::string& text, board::Look look) {
  log_.Add(text, look);
  dirty_ = true;
}

// ---- the lobby connection

bool App::DialLobby() {
  support::Result<support::UniqueFd> conn = support::tcp::Dial(options_.lobby.Text());
  if (conn.error) {
    Stop(2, "quarbel-board: cannot reach the lobby: " + conn.error.Text());
    return false;
  }
  lobby_ = std::make_unique<Link>(std::move(conn.value),
                                  json::StreamFramer(json::Layout::kTypeByteThenValue));
  return true;
}

void App::SendName() {
  last_lobby_error_.clear();
  joined_ = false;
  presence_ = {};
  auto message = lobby::Marshal(lobby::NameData{name_}, lobby::Name);
  if (message.error || lobby_->Send(message.value)) {
    Note("could not send the name to the lobby", board::Look::kAlert);
  }
}

void App::Rejoin() {
  lobby_.reset();
  rejoining_ = true;
  rejoin_deadline_ = Clock::now() + kRejoinPatience;
  if (DialLobby()) SendName();
}

bool App::DrainLobby() {
  for (int i = 0; i < kChunksPerTurn; ++i) {
    if (!lobby_) return false;
    std::optional<Chunk> chunk = lobby_->TryTake();
    if (!chunk) return false;
    if (chunk->end) {
      OnLobbyEnd(*chunk);
      return false;
    }
    OnLobbyMessage(chunk->bytes);
  }
  return true;
}

void App::OnLobbyMessage(const std::string& message) {
  using Kind = board::LobbyEvent::Kind;
  if (phase_ == Phase::kAskName) return;  // only the lobby's word on a connection not yet used
  board::LobbyEvent event = board::InterpretLobbyMessage(message);
  for (const auto& line : event.lines) log_.Add(line.text, line.look);
  dirty_ = true;
  switch (event.kind) {
    case Kind::kChat:
      if (event.announcement) {
        presence_.InGame(event.announcement->player1);
        presence_.InGame(event.announcement->player2);
        last_announced_ = event.announcement->game_id;
      }
      break;
    case Kind::kInvite:
      if (std::find(invitations_.begin(), invitations_.end(), event.name) == invitations_.end()) {
        invitations_.push_back(event.name);
      }
      break;
    case Kind::kAccepted:
      accepted_game_ = event.game_id;
      break;
    case Kind::kStartGame:
      if (phase_ == Phase::kLobby) StartMatch(event.game_id, false);
      break;
    case Kind::kConnect:
      presence_.Connected(event.name);
      break;
    case Kind::kDisconnect:
      presence_.Disconnected(event.name);
      std::erase(invitations_, event.name);
      break;
    case Kind::kPlayers:
      presence_.Present(event.players);
      joined_ = true;
      rejoining_ = false;
      break;
    case Kind::kError:
      last_lobby_error_ = event.name;
      break;
    case Kind::kNone:
    case Kind::kUnreadable:
      break;
  }
}

void App::OnLobbyEnd(const Chunk& end) {
  const std::string reason = !last_lobby_error_.empty() ? last_lobby_error_
                             : end.why.empty()          ? "the lobby closed the connection"
                                                        : "lost the lobby: " + end.why;
  lobby_.reset();
  dirty_ = true;
  if (phase_ == Phase::kAskName) return;  // dialled again once the name is typed
  const auto now = Clock::now();
  if (rejoining_ && last_lobby_error_.find(" is in use") != std::string::npos &&
      now < rejoin_deadline_) {
    retry_at_ = now + kRejoinRetry;  // the old connection is still being closed
    return;
  }
  if (phase_ == Phase::kGame || phase_ == Phase::kResult) return;  // joined again after it
  if (!joined_ && options_.name.empty()) {
    Note(reason + "; type another name", board::Look::kAlert);
    phase_ = Phase::kAskName;
    return;
  }
  Stop(2, "quarbel-board: " + reason);
}

// ---- keys

void App::HandleKey(int status, unsigned key) {
  if (status == KEY_CODE_YES && key == KEY_RESIZE) {
    dirty_ = true;
    return;
  }
  if (phase_ == Phase::kGame || phase_ == Phase::kResult) return GameKey(status, key);
  LobbyKey(status, key);
}

void App::LobbyKey(int status, unsigned key) {
  dirty_ = true;
  const int page = std::max(1, LINES - 4);
  if (status == KEY_CODE_YES) {
    switch (key) {
      case KEY_LEFT:
        return input_.Left();
      case KEY_RIGHT:
        return input_.Right();
      case KEY_HOME:
        return input_.Home();
      case KEY_END:
        return input_.End();
      case KEY_BACKSPACE:
        return input_.Backspace();
      case KEY_DC:
        return input_.Delete();
      case KEY_UP:
        return input_.Up();
      case KEY_DOWN:
        return input_.Down();
      case KEY_PPAGE:
        return log_.PageUp(page);
      case KEY_NPAGE:
        return log_.PageDown(page);
      case KEY_ENTER:
        return SubmitLine();
      default:
        return;
    }
  }
  switch (key) {
    case '\r':
    case '\n':
      return SubmitLine();
    case 0x7f:
    case 0x08:
      return input_.Backspace();
    case 0x01:  // Ctrl-A
      return input_.Home();
    case 0x05:  // Ctrl-E
      return input_.End();
    default:
      break;
  }
  if ((key == 'y' || key == 'n') && !invitations_.empty() && input_.Text().empty() &&
      phase_ == Phase::kLobby) {
    return AnswerInvite(key == 'y');
  }
  input_.Insert(static_cast<char32_t>(key));
}

void App::GameKey(int status, unsigned key) {
  if (phase_ == Phase::kResult) return FinishResult();
  const bool function_key = status == KEY_CODE_YES;
  if (!function_key && key == 'q') return LeaveMatch();
  if (view_.spectator) return;
  const bool up = function_key ? key == KEY_UP : key == 'w';
  const bool down = function_key ? key == KEY_DOWN : key == 's';
  if (!up && !down) return;
  const support::Result<std::string> record = pong::Encode(session_->MoveRecord(up));
  dirty_ = true;
  if (record.error) return;
  // A connection that takes no more writes is over: the match ends as when it is read to its end.
  if (support::Error sent = game_->Send(record.value)) {
    Note("lost the game server: " + sent.Text(), board::Look::kAlert);
    EnterResult();
  }
}

void App::SubmitLine() {
  const std::string line = input_.Submit();
  const std::vector<std::string> words = support::Fields(line);
  if (phase_ == Phase::kAskName) {
    if (words.empty()) return;
    name_ = words[0];
    if (!lobby_ && !DialLobby()) return;
    SendName();
    phase_ = Phase::kLobby;
    return;
  }
  if (words.empty()) {
    if (!accepted_game_) return;
    auto start = client::HandleInterruptInput({"start_game", *accepted_game_}, {}, name_);
    const std::string game_id = *accepted_game_;
    accepted_game_.reset();
    if (start.error || !lobby_ || lobby_->Send(start.value)) {
      Note("could not tell the lobby that the game starts", board::Look::kAlert);
    }
    return StartMatch(game_id, false);
  }
  RunCommand(words);
}

void App::RunCommand(const std::vector<std::string>& words) {
  if (words[0] == "/watch") {
    const std::string game_id = words.size() > 1 ? words[1] : last_announced_;
    if (game_id.empty()) return Note("Please provide a game id to watch");
    return StartMatch(game_id, true);
  }
  // quarbel prints this one itself, on its own output.
  if (words.size() == 1 && words[0] == "invite") return Note("Please provide a player to invite");
  const support::Result<std::string> message = client::HandleUserInput(words, name_);
  if (message.error == support::EndOfInput()) return Stop(0, "");
  if (message.error == client::help) {
    Note(client::help.Text());
    return Note(std::string(kWatchHelp));
  }
  if (message.error) return Note(message.error.Text(), board::Look::kAlert);
  if (message.value.empty()) return;
  if (!lobby_ || lobby_->Send(message.value))
    Note("not connected to the lobby", board::Look::kAlert);
}

void App::AnswerInvite(bool accept) {
  const std::string from = invitations_.front();
  invitations_.pop_front();
  support::Result<std::string> answer =
      accept ? client::HandleInterruptInput({"invite", from}, {"y"}, name_)
             : lobby::Marshal(lobby::DeclineData{name_, from}, lobby::Decline);
  if (answer.error || !lobby_ || lobby_->Send(answer.value)) {
    return Note("could not answer " + Visible(from), board::Look::kAlert);
  }
  Note(accept ? "You accepted; the game starts when " + Visible(from) + " presses Enter"
              : "You declined " + Visible(from) + "'s invitation");
}

// ---- the game connection

void App::StartMatch(const std::string& game_id, bool spectator) {
  support::Result<support::UniqueFd> conn =
      client::DialGame(options_.game.Text(), spectator ? client::SpectatorOpening(game_id)
                                                       : client::PlayerOpening(game_id, name_));
  if (conn.error) {
    return Note("cannot reach the game server: " + conn.error.Text(), board::Look::kAlert);
  }
  Note((spectator ? "Watching game " : "Connecting to game ") + Visible(game_id));
  AttachGame(std::move(conn.value), spectator);
}

void App::AttachGame(support::UniqueFd conn, bool spectator) {
  game_ = std::make_unique<Link>(std::move(conn), json::StreamFramer(json::Layout::kValues));
  winner_seen_ = false;
  session_ = std::make_unique<client::GameSession>([this](const pong::GameState& state) {
    dirty_ = true;
    if (!state.Winner.empty()) winner_seen_ = true;
  });
  view_ = {};
  view_.spectator = spectator;
  invitations_.clear();
  accepted_game_.reset();
  phase_ = Phase::kGame;
  dirty_ = true;
}

bool App::DrainGame() {
  bool backlog = true;
  for (int i = 0; i < kChunksPerTurn; ++i) {
    std::optional<Chunk> chunk = game_ ? game_->TryTake() : std::nullopt;
    if (!chunk) {
      backlog = false;
      break;
    }
    if (chunk->end) {
      if (phase_ == Phase::kGame) EnterResult();
      backlog = false;
      break;
    }
    OnGameRecord(chunk->bytes);
  }
  if (phase_ == Phase::kGame && winner_seen_) EnterResult();
  return backlog;
}

void App::OnGameRecord(const std::string& record) {
  ++records_;
  // Only the names record needs a look before the session applies the rest.
  if (record.find("\"Names\"") != std::string::npos) {
    pong::StateUpdate update;
    if (!pong::Decode(record, update) && update.FieldPath == board::kNamesPath) {
      // Names that do not decode leave the sides called as they were.
      if (support::Error bad = board::DecodeNames(update.Value.value_or(""), view_.names)) {
        support::debug_log::Debug("names record not understood",
                                  {support::debug_log::Text("error", bad.Text()),
                                   support::debug_log::Bytes("record", record)});
      }
      dirty_ = true;
      return;
    }
  }
  session_->stateUpdateHandler(record);
}

void App::EnterResult() {
  phase_ = Phase::kResult;
  result_until_ = Clock::now() + kResultShown;
  dirty_ = true;
  // The lobby counts a player as in a game until their connection closes.
  if (!view_.spectator || (!lobby_ && options_.watch.empty())) Rejoin();
}

void App::FinishResult() {
  const auto current = session_->Current();
  view_.state = current.state;
  view_.isPlayer1 = current.isPlayer1;
  const std::string result = board::ResultText(view_);
  game_.reset();
  session_.reset();
  if (!options_.watch.empty()) return Stop(0, result);
  Note(result, board::Look::kBold);
  phase_ = Phase::kLobby;
  if (!lobby_ && !retry_at_) Stop(2, "quarbel-board: the lobby closed the connection");
}

void App::LeaveMatch() {
  if (!view_.spectator) {
    const support::Result<std::string> quit = pong::Encode(session_->QuitRecord());
    if (quit.error || game_->Send(quit.value)) {
      Note("could not tell the game server that you concede", board::Look::kAlert);
    }
  }
  game_.reset();
  session_.reset();
  if (!options_.watch.empty()) return Stop(0, "");
  Note(view_.spectator ? "You stopped watching" : "You conceded the game", board::Look::kBold);
  phase_ = Phase::kLobby;
  if (!view_.spectator || !lobby_) Rejoin();
}

void App::Timers() {
  const auto now = Clock::now();
  if (phase_ == Phase::kResult && now >= result_until_) FinishResult();
  if (retry_at_ && now >= *retry_at_) {
    retry_at_.reset();
    if (DialLobby()) SendName();
  }
  LogRates(now);
}

// One debug line a second while anything is drawn or received: how far updates are
// coalesced, and that frames stay within the frame rate.
void App::LogRates(Clock::time_point now) {
  if (now - rates_since_ < kRatesEvery) return;
  if (frames_ > 0 || records_ > 0) {
    support::debug_log::Debug("rates",
                              {support::debug_log::Text("frames", std::to_string(frames_)),
                               support::debug_log::Text("records", std::to_string(records_))});
  }
  frames_ = records_ = 0;
  rates_since_ = now;
}

// ---- drawing

void App::DrawNow() {
  ++frames_;
  last_frame_ = Clock::now();
  dirty_ = false;
  if (phase_ == Phase::kGame || phase_ == Phase::kResult) {
    const auto current = session_->Current();
    view_.state = current.state;
    view_.isPlayer1 = current.isPlayer1;
    view_.banner = phase_ == Phase::kResult ? board::ResultText(view_) : "";
    return painter_.Draw(board::LayoutGame(view_, LINES, COLS), -1, 0);
  }
  std::string question;
  if (!invitations_.empty()) {
    question = board::InviteQuestion(invitations_.front());
  } else if (accepted_game_) {
    question = "Press Enter to connect to the game";
  } else if (phase_ == Phase::kAskName) {
    question = "Your name:";
  } else if (!joined_) {
    question = "joining the lobby as " + Visible(name_) + "...";
  } else if (log_.scrolled_back()) {
    question = "scrolled back: PageDown for newer lines";
  } else {
    question = "help shows the commands; PageUp/PageDown scroll";
  }
  const std::string title =
      "quarbel-board" + (name_.empty() ? std::string() : "  " + Visible(name_));
  const board::LobbyView view{title, presence_.Entries(), &log_, question, &input_};
  board::LobbyFrame out = board::LayoutLobby(view, LINES, COLS);
  painter_.Draw(std::move(out.frame), out.cursor_row, out.cursor_col);
}

}  // namespace board_main
