/*
 * Decides what the board does on each key, lobby message, game record, connection end and passing
 * of time. The handlers change the model's state and return BoardEffects, the dials, messages,
 * closing and exit that the caller has to carry out. Two states run side by side: stage_ follows
 * the lobby from asking a name through joining to being in, or is kNone when a match is watched
 * without a lobby, and game_, when set, is one match going from connecting to shown to result.
 * Both ways of starting a match from the lobby meet in StartMatch, and matches finish through
 * EndMatch, except where the whole board exits. Lobby and Game turn the same state into what the
 * screen shows.
 */
#include "internal/board/board_model.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "internal/board/lobby_event.hpp"
#include "internal/board/result_text.hpp"
#include "internal/client/client_utils.hpp"
#include "internal/client/game_dial.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/pong/pong.hpp"
#include "internal/support/fields.hpp"
#include "internal/support/visible.hpp"

namespace board {
namespace {

using support::Visible;

// The longest lobby message, which the lobby also makes of a chat it passes on.
constexpr std::size_t kMaxChatBytes = 1024;

// FieldPaths that say a match exists: the player's seat, the spectator's whole state.
constexpr std::string_view kSeatPath = "isPlayer1";
constexpr std::string_view kWholePath = "All";

// A control key sends its letter's place in the alphabet: W is the 23rd letter, so Ctrl-W is 0x17.
constexpr char32_t kCtrlA = 0x01, kCtrlD = 0x04, kCtrlE = 0x05, kCtrlH = 0x08, kCtrlU = 0x15,
                   kCtrlW = 0x17, kDel = 0x7f;

}  // namespace

// Adds what a later step wants to what is already here. Messages keep their order and the flags
// add up, while a later game dial replaces an earlier one.
void BoardEffects::Append(BoardEffects later) {
  dial_lobby = dial_lobby || later.dial_lobby;
  std::move(later.to_lobby.begin(), later.to_lobby.end(), std::back_inserter(to_lobby));
  std::move(later.to_game.begin(), later.to_game.end(), std::back_inserter(to_game));
  close_game = close_game || later.close_game;
  if (later.dial_game) dial_game = std::move(later.dial_game);
  // The first exit wins together with its line, so a later step cannot change the status already
  // chosen.
  if (later.exit && !exit) {
    exit = later.exit;
    exit_line = std::move(later.exit_line);
  }
}

std::vector<std::string> HelpLines() {
  return {
      "A line that is no command is chat: everyone in the lobby reads it.",
      "invite NAME       invites a player to a match",
      "y / n             accept or decline the invitation asked (on an empty input line)",
      "Enter             after \"Press Enter to connect to the game\": starts the match",
      "/watch GAME_ID    watches a match; /watch alone, the latest one announced",
      "!top / !me        the ten best players / your own record, told to you alone",
      "chat TEXT, /TEXT  chat, also for a text that starts like a command",
      "help              shows this; quit, or Ctrl-D on an empty line, leaves",
      "Keys: Left/Right, Home/End or Ctrl-A/Ctrl-E, Backspace, Delete, Ctrl-U (to the start),",
      "  Ctrl-W (the word before), Up/Down (earlier lines), PageUp/PageDown (scroll the log)",
      "In a match: w/s or the arrow keys move your paddle, q concedes (or stops watching)",
  };
}

// name_ is copied from options_, since the parameter has been moved from by then; options_ must
// therefore stay declared before name_. options_.name itself is left as given, and OnLobbyEnd uses
// it to tell a given name from a typed one.
BoardModel::BoardModel(Options options, TimeSource now)
    : options_(std::move(options)),
      now_(std::move(now)),
      name_(options_.name),
      stage_(Stage::kAskName) {}

BoardEffects BoardModel::Start() {
  BoardEffects out;
  if (!options_.watch.empty()) {
    // kNone marks a board without a lobby: when the match is over there is nothing to go back to,
    // so the board exits.
    stage_ = Stage::kNone;
    lobby_open_ = false;
    game_ = Match{};
    game_->spectator = true;
    game_->game_id = options_.watch;
    game_->session = std::make_unique<client::GameSession>([](const pong::GameState&) {});
    return out;
  }
  if (name_.empty()) {
    // The lobby is dialled once the name is typed: it gives a newcomer only seconds to send one.
    lobby_open_ = false;
    Note("Welcome to quarbel. Type your name and press Enter.");
    return out;
  }
  return SubmitName(name_);
}

void BoardModel::Note(std::string text, Look look) {
  log_.Add(text, look);
}

BoardEffects BoardModel::Exit(int status, std::string line) {
  BoardEffects out;
  out.exit = status;
  out.exit_line = std::move(line);
  return out;
}

// ---- keys

BoardEffects BoardModel::OnKey(Key key) {
  const Clock::time_point now = now_();
  // Asked before the quiet time, so a new match gets its keys even if the last one has just ended.
  if (ShowsGame()) return GameKey(key);
  // A key of the match that ended, held or repeating still.
  if (quiet_until_ && now < *quiet_until_) {
    // Each swallowed key starts the wait again, so a key held down stays ignored until it has
    // paused for kKeysQuiet.
    quiet_until_ = now + kKeysQuiet;
    return {};
  }
  quiet_until_.reset();
  return LobbyKey(key);
}

BoardEffects BoardModel::LobbyKey(Key key) {
  // A page is the screen less four rows, 20 on a terminal of 24, and at least one line on a tiny
  // one.
  const int page = std::max(1, rows_ - 4);
  switch (key.named) {
    case Key::Named::kEnter:
      return Submit();
    case Key::Named::kBackspace:
      input_.Backspace();
      return {};
    case Key::Named::kDelete:
      input_.Delete();
      return {};
    case Key::Named::kLeft:
      input_.Left();
      return {};
    case Key::Named::kRight:
      input_.Right();
      return {};
    case Key::Named::kUp:
      input_.Up();
      return {};
    case Key::Named::kDown:
      input_.Down();
      return {};
    case Key::Named::kHome:
      input_.Home();
      return {};
    case Key::Named::kEnd:
      input_.End();
      return {};
    case Key::Named::kPageUp:
      log_.PageUp(page);
      return {};
    case Key::Named::kPageDown:
      log_.PageDown(page);
      return {};
    case Key::Named::kNone:
      break;
  }
  switch (key.ch) {
    case U'\r':
    case U'\n':
      return Submit();
    case kDel:
    case kCtrlH:
      input_.Backspace();
      return {};
    case kCtrlA:
      input_.Home();
      return {};
    case kCtrlE:
      input_.End();
      return {};
    case kCtrlU:
      input_.KillToStart();
      return {};
    case kCtrlW:
      input_.KillWordBefore();
      return {};
    case kCtrlD:
      // As in a shell: the end of input on an empty line, else the character under the cursor.
      if (input_.Text().empty()) return Exit(0, "");
      input_.Delete();
      return {};
    default:
      break;
  }
  if ((key.ch == U'y' || key.ch == U'n') && !invitations_.empty() && input_.Text().empty() &&
      stage_ == Stage::kLobby) {
    // Only the first key on an empty line answers: with an invitation open, typing "yes" accepts
    // at the y and leaves "es" in the input line.
    return AnswerInvite(key.ch == U'y');
  }
  input_.Insert(key.ch);
  return {};
}

BoardEffects BoardModel::GameKey(Key key) {
  // Noted for every key, even one that does nothing, because EndMatch needs to know whether a key
  // was in use as the match ended.
  last_game_key_ = now_();
  if (game_->stage == GameStage::kResult) {
    // Seen for a while whatever is pressed; then any key goes on.
    if (now_() < game_->result_from + kResultAtLeast) return {};
    // The text is worked out before the call, while game_ still exists; EndMatch drops it.
    return EndMatch(ResultText(Game()), Look::kPlain);
  }
  if (key.named == Key::Named::kNone && key.ch == U'q') {
    BoardEffects out;
    // Only a player has a game to concede; a spectator leaves without sending anything.
    if (!game_->spectator) {
      const support::Result<std::string> quit = pong::Encode(game_->session->QuitRecord());
      if (!quit.error) out.to_game.push_back(quit.value);
    }
    if (stage_ == Stage::kNone) {
      out.Append(Exit(0, ""));
      return out;
    }
    // Appended to the quit record, so the caller gets the record and close_game in one result. The
    // text is chosen before EndMatch resets game_.
    out.Append(EndMatch(game_->spectator ? "You stopped watching" : "You conceded the game",
                        Look::kPlain));
    return out;
  }
  if (game_->spectator) return {};
  // Named keys are matched by name and letters only when no name is set; a capital W or S moves
  // nothing.
  const bool up = key.named == Key::Named::kUp || (key.named == Key::Named::kNone && key.ch == 'w');
  const bool down =
      key.named == Key::Named::kDown || (key.named == Key::Named::kNone && key.ch == 's');
  if (!up && !down) return {};
  BoardEffects out;
  const support::Result<std::string> record = pong::Encode(game_->session->MoveRecord(up));
  if (!record.error) out.to_game.push_back(record.value);
  return out;
}

// Enter means three things, tried in this order: a name while one is asked, a command or chat if
// the line holds any words, and on a blank line the start of an accepted match.
BoardEffects BoardModel::Submit() {
  const std::string line = input_.Submit();
  if (stage_ == Stage::kAskName) return SubmitName(line);
  const std::vector<std::string> words = support::Fields(line);
  if (!words.empty()) return Command(words);
  if (!accepted_ || game_) return {};
  BoardEffects out;
  // Taken out before the reset below destroys the string it lives in.
  const std::string game_id = std::move(accepted_->game_id);
  accepted_.reset();
  auto start = client::HandleInterruptInput({"start_game", game_id}, {}, name_);
  if (!start.error) out.to_lobby.push_back(start.value);
  // The match is started even if the message for the lobby could not be made.
  out.Append(StartMatch(game_id, false));
  return out;
}

// The name goes to the lobby as typed: the lobby's rules, and its words, say what it takes.
BoardEffects BoardModel::SubmitName(std::string line) {
  BoardEffects out;
  // An empty line changes nothing, so the question for a name simply stays.
  if (line.empty()) return out;
  name_ = std::move(line);
  auto message = lobby::Marshal(lobby::NameData{name_}, lobby::Name);
  if (message.error) {
    Note("that name cannot be sent", Look::kAlert);
    return out;
  }
  stage_ = Stage::kJoining;
  // A refusal left from an earlier name would otherwise be given by OnLobbyEnd as the reason for a
  // later loss.
  join_refusal_.clear();
  presence_ = {};
  // Worked out before lobby_open_ is set on the next line. The name is queued either way, on a
  // connection already open or on the one being asked for.
  out.dial_lobby = !lobby_open_;
  lobby_open_ = true;
  out.to_lobby.push_back(message.value);
  return out;
}

// Needs at least one word, which Submit checks. The words compared here are reserved; everything
// else falls through to chat.
BoardEffects BoardModel::Command(const std::vector<std::string>& words) {
  const std::string& first = words[0];
  if (first == "/watch") {
    const std::string game_id = words.size() > 1 ? words[1] : last_announced_;
    if (game_id.empty()) {
      Note("No match announced yet: /watch GAME_ID watches one", Look::kAlert);
      return {};
    }
    // One match at a time: while another is still connecting, the command does nothing.
    if (game_) return {};
    return StartMatch(game_id, true);
  }
  if (first == "help" || first == "h") {
    ShowHelp();
    return {};
  }
  if (first == "quit" || first == "q") return Exit(0, "");
  if (first == "invite") {
    if (words.size() == 1) {
      Note("Please provide a player to invite", Look::kAlert);
      return {};
    }
    BoardEffects out;
    const support::Result<std::string> invite = client::HandleUserInput(words, name_);
    if (!invite.error && !invite.value.empty()) out.to_lobby.push_back(invite.value);
    return out;
  }
  // Lets a player say a line that starts like a command. "/quit now" loses its slash and "chat
  // quit now" its first word, and both are sent as "quit now". A lone "/" or "chat" leaves no
  // words and sends nothing.
  if (first == "chat" || first.starts_with('/')) {
    std::vector<std::string> text = words;
    if (first == "chat" || first == "/") {
      text.erase(text.begin());
    } else {
      text[0].erase(0, 1);
    }
    if (text.empty()) return {};
    return Chat(text);
  }
  return Chat(words);
}

BoardEffects BoardModel::Chat(const std::vector<std::string>& words) {
  // The word "chat" goes in front whatever was typed, so HandleUserInput takes the rest as text
  // and not as a command.
  std::vector<std::string> args = {"chat"};
  args.insert(args.end(), words.begin(), words.end());
  const support::Result<std::string> chat = client::HandleUserInput(args, name_);
  if (chat.error || chat.value.empty()) return {};
  // The lobby passes the chat on as one message under this name; one too long goes nowhere.
  if (chat.value.size() > kMaxChatBytes) {
    Note("a chat message is at most " + std::to_string(kMaxChatBytes) +
             " bytes as the lobby sends it, with your name; this one is " +
             std::to_string(chat.value.size()),
         Look::kAlert);
    return {};
  }
  BoardEffects out;
  // While a match outlives the lobby there is no connection to send on, and the chat is dropped.
  if (lobby_open_) out.to_lobby.push_back(chat.value);
  return out;
}

void BoardModel::ShowHelp() {
  for (const std::string& line : HelpLines()) Note(line);
}

// Answers the oldest invitation, the one Lobby asks about, so invitations_ must not be empty;
// LobbyKey checks that. Accepting does not start the match here: that waits for the lobby's
// kStartGame event.
BoardEffects BoardModel::AnswerInvite(bool accept) {
  BoardEffects out;
  const std::string from = invitations_.front();
  invitations_.pop_front();
  support::Result<std::string> answer =
      accept ? client::HandleInterruptInput({"invite", from}, {"y"}, name_)
             : lobby::Marshal(lobby::DeclineData{name_, from}, lobby::Decline);
  if (answer.error) return out;
  out.to_lobby.push_back(answer.value);
  Note(accept ? "You accepted; the game starts when " + Visible(from) + " presses Enter"
              : "You declined " + Visible(from) + "'s invitation");
  return out;
}

// ---- the lobby

BoardEffects BoardModel::OnLobbyMessage(std::string_view message) {
  using Kind = LobbyEvent::Kind;
  BoardEffects out;
  if (stage_ == Stage::kAskName) return out;  // the end of a connection whose name was refused
  LobbyEvent event = InterpretLobbyMessage(message);
  if (stage_ == Stage::kJoining && event.kind == Kind::kError) {
    // Before the player list, an error refuses the name; the lobby then closes.
    join_refusal_ = event.name;
    // The reason is only kept here; OnLobbyEnd shows it once the connection closes.
    return out;
  }
  for (auto& line : event.lines) log_.Add(line.text, line.look);
  switch (event.kind) {
    case Kind::kChat:
      // Remembered for a /watch without an id; each new announcement replaces the one before.
      if (event.announcement) last_announced_ = event.announcement->game_id;
      break;
    case Kind::kInvite:
      // A player who invites twice is asked about once.
      if (std::find(invitations_.begin(), invitations_.end(), event.name) == invitations_.end()) {
        invitations_.push_back(event.name);
      }
      break;
    case Kind::kAccepted:
      accepted_ = Accepted{event.game_id, event.name};
      break;
    case Kind::kStartGame:
      // The invited player's way into a match, as Submit is the inviter's. Ignored while a match
      // is there, so that one is not replaced.
      if (!game_) out.Append(StartMatch(event.game_id, false));
      break;
    case Kind::kConnect:
      presence_.Connected(event.name);
      break;
    case Kind::kDisconnect:
      presence_.Disconnected(event.name);
      // An invitation from someone who left can no longer be answered, so its question goes away.
      std::erase(invitations_, event.name);
      // The lobby forgets an accepted game whose player left.
      if (accepted_ && accepted_->partner == event.name) accepted_.reset();
      break;
    case Kind::kPlayers:
      presence_.Present(event.players);
      // The player list is the sign that the name was taken; from here on y and n can answer
      // invitations and an error no longer counts as a refusal.
      stage_ = Stage::kLobby;
      break;
    case Kind::kInMatch:
    case Kind::kInMatchNow:
      // kInMatchNow carries the whole list, so earlier marks are cleared before its players are
      // marked; kInMatch only adds to them.
      if (event.kind == Kind::kInMatchNow) presence_.NoneInGame();
      for (const std::string& player : event.players) {
        presence_.InGame(player);
        // A player in a match has no invitation out any more.
        std::erase(invitations_, player);
      }
      break;
    case Kind::kBack:
      for (const std::string& player : event.players) presence_.Back(player);
      break;
    case Kind::kGameOff:
      // Compared by id, so the end of some other game leaves the accepted one in place.
      if (accepted_ && accepted_->game_id == event.game_id) accepted_.reset();
      break;
    case Kind::kError:
    case Kind::kNone:
    case Kind::kUnreadable:
      break;
  }
  return out;
}

BoardEffects BoardModel::OnLobbyEnd(std::string_view why) {
  // Kept so that a second report of the same end, or one after a failed dial, does nothing.
  const bool was_open = lobby_open_;
  lobby_open_ = false;
  if (!was_open || stage_ == Stage::kAskName || stage_ == Stage::kNone) return {};
  // The lobby's own words of refusal come first, then a plain close, then the error of the
  // connection.
  const std::string reason = !join_refusal_.empty() ? join_refusal_
                             : why.empty()          ? "the lobby closed the connection"
                                                    : "lost the lobby: " + std::string(why);
  // A typed name can be typed again, so the board asks for another. A name given in the options
  // has no such second try, and the refusal ends the board with status 2.
  if (stage_ == Stage::kJoining && options_.name.empty()) {
    Note(reason + "; type another name", Look::kAlert);
    stage_ = Stage::kAskName;
    return {};
  }
  // A match goes on without the lobby; the board stops after it.
  if (game_) {
    Note(reason, Look::kAlert);
    // lobby_open_ is already false, which makes EndMatch exit with status 2 when the match is
    // over.
    return {};
  }
  return Exit(2, "quarbel-board: " + reason);
}

BoardEffects BoardModel::OnLobbyDialFailed(std::string_view why) {
  lobby_open_ = false;
  return Exit(2, "quarbel-board: cannot reach the lobby: " + std::string(why));
}

// ---- the match

BoardEffects BoardModel::StartMatch(std::string game_id, bool spectator) {
  BoardEffects out;
  Note((spectator ? "Watching game " : "Connecting to game ") + Visible(game_id));
  out.dial_game =
      spectator ? client::SpectatorOpening(game_id) : client::PlayerOpening(game_id, name_);
  game_ = Match{};
  // Keys pressed before this match must not count as its own when EndMatch looks for a held key.
  last_game_key_.reset();
  game_->spectator = spectator;
  // The move comes last: the note and the opening above still read the id.
  game_->game_id = std::move(game_id);
  // The draw callback is empty because Game reads the session's state whenever a view is wanted.
  game_->session = std::make_unique<client::GameSession>([](const pong::GameState&) {});
  // A player who enters a match can take up no other invitation; a spectator keeps them for later.
  if (!spectator) {
    invitations_.clear();
    accepted_.reset();
  }
  return out;
}

BoardEffects BoardModel::OnGameDialFailed(std::string_view why) {
  if (!game_) return {};
  return EndMatch("cannot reach the game server: " + std::string(why), Look::kAlert);
}

BoardEffects BoardModel::OnGameRecord(std::string_view record) {
  // Once there is a result it stays as it is, whatever still arrives on the connection.
  if (!game_ || game_->stage == GameStage::kResult) return {};
  pong::StateUpdate update;
  const bool read = !pong::Decode(record, update);
  // The names are the board's own affair and are not passed to the session. A record without a
  // value is decoded as an empty text.
  if (read && update.FieldPath == kNamesPath) {
    // Names that do not decode leave the sides called by their seats.
    support::BestEffort(DecodeNames(update.Value.value_or(""), game_->names));
    return {};
  }
  // Kept because a server that refuses says why in a message; OnGameEnd shows it if the match
  // never came about.
  if (read && update.FieldPath == "Message" && update.Value) game_->last_message = *update.Value;
  // The field is drawn once the match exists: the player has a seat, the spectator the state.
  if (read && game_->stage == GameStage::kConnecting &&
      update.FieldPath == (game_->spectator ? kWholePath : kSeatPath)) {
    game_->stage = GameStage::kShown;
  }
  // Decoded once: a record that does not decode goes the session's own way, with its log line.
  if (read) {
    game_->session->Apply(update);
  } else {
    game_->session->stateUpdateHandler(record);
  }
  // Checked after the record is applied, so a spectator whose first whole state already has a
  // winner goes from connecting to the result within one call.
  if (game_->stage == GameStage::kShown && !game_->session->Current().state.Winner.empty()) {
    game_->stage = GameStage::kResult;
    game_->result_from = now_();
  }
  return {};
}

BoardEffects BoardModel::OnGameEnd(std::string_view why) {
  if (!game_) return {};
  switch (game_->stage) {
    case GameStage::kConnecting: {
      // Refused, or gone before the match was there: one line, and the lobby stays.
      std::string line = !game_->last_message.empty() ? Visible(game_->last_message)
                         : why.empty()                ? "the game connection closed"
                                                      : "lost the game: " + std::string(why);
      // Without a lobby there is no log to show the line in, so it leaves with the exit, status 1.
      if (stage_ == Stage::kNone) return Exit(1, "quarbel-board: " + line);
      return EndMatch(std::move(line), Look::kAlert);
    }
    case GameStage::kShown:
      // A connection lost in mid-game also gets the result screen, though no winner may be known.
      game_->stage = GameStage::kResult;
      game_->result_from = now_();
      return {};
    case GameStage::kResult:
      // The connection may well close after a win; result_from is left alone so that the result is
      // not shown for longer.
      return {};
  }
  return {};
}

BoardEffects BoardModel::OnTime() {
  // Ends a result nobody dismissed. Before kResultAtLeast keys do nothing, from then on any key
  // ends it, and at kResultAtMost it ends by itself.
  if (ShowsResult() && now_() >= game_->result_from + kResultAtMost) {
    return EndMatch(ResultText(Game()), Look::kPlain);
  }
  return {};
}

std::optional<BoardModel::Clock::time_point> BoardModel::NextDeadline() const {
  // The same moment that OnTime tests with >=, so a caller that wakes exactly then does end the
  // match.
  if (ShowsResult()) return game_->result_from + kResultAtMost;
  return std::nullopt;
}

// Needs a match in game_. What is still wanted of it is read before the reset, and line must be a
// finished text by then.
BoardEffects BoardModel::EndMatch(std::string line, Look look) {
  BoardEffects out;
  const bool shown = ShowsGame();
  const bool player = !game_->spectator;
  out.close_game = true;
  game_.reset();
  // A key pressed as the match ended may repeat on.
  const Clock::time_point now = now_();
  if (shown && last_game_key_ && now - *last_game_key_ < kKeysQuiet) {
    // Without this, a w held down to move the paddle would go on as letters in the lobby's input
    // line.
    quiet_until_ = now + kKeysQuiet;
  }
  last_game_key_.reset();
  if (stage_ == Stage::kNone) {
    // An alert means the match failed, hence status 1; a result that was seen to its end gives 0.
    out.Append(Exit(look == Look::kAlert ? 1 : 0, line));
    return out;
  }
  Note(std::move(line), look);
  // Only a match that was there put the player in a game in the lobby.
  if (player && shown) SayBack(out);
  // The lobby was lost while the match went on; OnLobbyEnd put off the exit until now.
  if (!lobby_open_) out.Append(Exit(2, "quarbel-board: the lobby closed the connection"));
  return out;
}

// Sends the same name record as SubmitName but leaves stage_ and presence_ alone, so the player
// does not go back to joining.
void BoardModel::SayBack(BoardEffects& out) {
  if (!lobby_open_) return;
  auto message = lobby::Marshal(lobby::NameData{name_}, lobby::Name);
  if (!message.error) out.to_lobby.push_back(message.value);
}

// ---- the screen

GameView BoardModel::Game() const {
  GameView view;
  // With no match the view keeps its defaults.
  if (!game_) return view;
  const client::GameSession::Snapshot current = game_->session->Current();
  view.state = current.state;
  view.isPlayer1 = current.isPlayer1;
  view.spectator = game_->spectator;
  view.names = game_->names;
  // Last, because ResultText reads the state, seat and names filled in above.
  if (game_->stage == GameStage::kResult) view.banner = ResultText(view);
  return view;
}

LobbyView BoardModel::Lobby() {
  LobbyView view;
  view.title = "quarbel-board" + (name_.empty() ? std::string() : "  " + Visible(name_));
  view.players = presence_.Entries();
  // The log and the input line are lent, not copied: the view is good only while the model lives
  // and shows later changes to them.
  view.log = &log_;
  view.input = &input_;
  view.question_look = Look::kBold;
  // Only the first case that holds is shown, so the order is one of urgency: an open invitation
  // hides the prompt to press Enter, even though Enter on an empty line still starts an accepted
  // match.
  if (game_ && game_->stage == GameStage::kConnecting) {
    view.question = (game_->spectator ? "connecting to watch game " : "connecting to game ") +
                    Visible(game_->game_id) + "...";
  } else if (!invitations_.empty()) {
    view.question = InviteQuestion(invitations_.front());
  } else if (accepted_) {
    view.question = "Press Enter to connect to the game";
  } else if (stage_ == Stage::kAskName) {
    view.question = "Your name:";
  } else if (stage_ == Stage::kJoining) {
    view.question = "joining the lobby as " + Visible(name_) + "...";
    view.question_look = Look::kPlain;
  } else if (log_.scrolled_back()) {
    view.question = "scrolled back: PageDown for newer lines";
    view.question_look = Look::kPlain;
  } else {
    view.question = "Type to chat; help shows the commands";
    view.question_look = Look::kPlain;
  }
  return view;
}

}  // namespace board
