/*
 * Runs one match from seating to send-off. Start comes first; then the caller's ticks step the
 * match and send one encoded state to everybody, while players' records and departures change the
 * match between ticks. Points, a concession, a departure or a state that cannot be encoded lead to
 * End, which sends the last state, closes everyone and reports the result. Tick, Receive, Leave
 * and Watch check ended_ first, because End empties the seats.
 */
#include "internal/server/game/match_room.hpp"

#include <utility>

#include "internal/program/log.hpp"

namespace game_server {
namespace {

// Gives each name with its points, parted by spaces, such as "Player1:2 Player2:3".
std::string ScoreText(const pong::GameState& state) {
  std::string text;
  for (const auto& [name, points] : *state.Score) {
    if (!text.empty()) text += ' ';
    text += name + ":" + std::to_string(points);
  }
  return text;
}

}  // namespace

// The names record is built from the seats, not from the parameters, which have been moved from by
// then; so the seats must stay declared before names_.
MatchRoom::MatchRoom(std::string game_id, Seat player1, Seat player2, pong::Match match,
                     float tick_seconds, std::size_t max_spectators,
                     std::function<void(match::MatchResult)> on_end)
    : game_id_(std::move(game_id)),
      player1_(std::move(player1)),
      player2_(std::move(player2)),
      match_(std::move(match)),
      tick_seconds_(tick_seconds),
      names_(NamesRecord(player1_.user_name, player2_.user_name).value),
      audience_(max_spectators),
      on_end_(std::move(on_end)) {
  // Names that fit their record fit the messages that name them.
  if (names_) match_.Name(player1_.user_name, player2_.user_name);
}

void MatchRoom::Start() {
  started_ = std::chrono::system_clock::now();
  program::LogInfo(
      "paired",
      {{"game", game_id_}, {"player1", player1_.user_name}, {"player2", player2_.user_name}});
  player1_.participant->Deliver(SeatRecord(pong::Side::Player1));
  player2_.participant->Deliver(SeatRecord(pong::Side::Player2));
  // The match goes on without names; only the records that carry them are skipped.
  if (!names_) {
    program::LogError("unsendable names", {{"game", game_id_}});
    return;
  }
  player1_.participant->Deliver(names_);
  player2_.participant->Deliver(names_);
}

bool MatchRoom::Tick() {
  if (ended_) return false;
  const auto score_before = match_.State().Score;
  match_.Step(tick_seconds_);
  ++ticks_;
  if (match_.State().Score != score_before) {
    program::LogInfo("point", {{"game", game_id_}, {"score", ScoreText(match_.State())}});
  }
  // Checked before the state is encoded: End sends the deciding state itself, and it would
  // otherwise go out twice.
  if (match_.Over()) {
    End(match::Ending::kPoints);
    return false;
  }
  support::Result<Record> record = WholeStateRecord(match_.State());
  if (record.error) {
    program::LogError("unsendable state", {{"game", game_id_}, {"error", record.error.Text()}});
    // End meets the same encoding error, so the players are closed without a last record.
    End(match::Ending::kAborted);
    return false;
  }
  DeliverToAll(record.value);
  return true;
}

pong::Verdict MatchRoom::Receive(pong::Side from, const pong::StateUpdate& update) {
  if (ended_) return pong::Verdict::kMatchOver;
  const pong::Verdict verdict = match_.Apply(from, update);
  // A record can end the match only by giving it away.
  if (match_.Over()) End(match::Ending::kConcession);
  return verdict;
}

void MatchRoom::Leave(pong::Side leaver) {
  if (ended_) return;
  match_.Forfeit(leaver, LeaverName(leaver));
  End(match::Ending::kDisconnect);
}

// Tries the leave message out on a copy of the state. A name of 32 '<' takes 192 bytes escaped,
// too many beside the state, so the side's name, "Player2" say, is used instead.
std::string_view MatchRoom::LeaverName(pong::Side leaver) const {
  const std::string& name = leaver == pong::Side::Player1 ? player1_.user_name : player2_.user_name;
  // The last state with the name in it, a winner named and the ball still moving: no smaller
  // than what Forfeit makes.
  pong::GameState last = match_.State();
  last.Winner = pong::NameOf(pong::Other(leaver));
  last.Message = pong::LeaveMessage(name);
  return WholeStateRecord(last).error ? pong::NameOf(leaver) : std::string_view(name);
}

void MatchRoom::End(match::Ending ending) {
  // Set first, so a call that comes back into the room from a callee below is turned away.
  ended_ = true;
  const pong::GameState& state = match_.State();
  program::LogInfo("ended", {{"game", game_id_},
                             {"winner", state.Winner},
                             {"message", state.Message},
                             {"score", ScoreText(state)},
                             {"ticks", ticks_}});
  support::Result<Record> last = WholeStateRecord(state);
  for (pong::Side side : {pong::Side::Player1, pong::Side::Player2}) {
    std::shared_ptr<Participant> participant = std::move(SeatOf(side).participant);
    if (!last.error) participant->Deliver(last.value);
    participant->CloseAfterFlush();
  }
  audience_.SendOff(last.value);
  // Emptied before the call, so it cannot run twice. It comes last, and End touches nothing of the
  // room after it.
  if (on_end_) std::exchange(on_end_, nullptr)(Result(ending));
}

match::MatchResult MatchRoom::Result(match::Ending ending) const {
  const pong::GameState& state = match_.State();
  match::MatchResult result;
  result.game_id = game_id_;
  result.names = {player1_.user_name, player2_.user_name};
  for (const pong::Side side : {pong::Side::Player1, pong::Side::Player2}) {
    const std::size_t index = side == pong::Side::Player1 ? 0 : 1;
    if (const auto points = state.Score->find(std::string(pong::NameOf(side)));
        points != state.Score->end()) {
      result.score[index] = points->second;
    }
    // A Winner that names neither side leaves result.winner as it began.
    if (state.Winner == pong::NameOf(side)) result.winner = index;
  }
  result.ending = ending;
  result.started = started_;
  result.ended = std::chrono::system_clock::now();
  result.ticks = ticks_;
  return result;
}

MatchRoom::Watching MatchRoom::Watch(std::shared_ptr<Participant> spectator) {
  if (ended_) return Watching::kOver;
  // The reference is taken first, since the pointer is moved away on the next line; it is used
  // only once the audience has accepted the spectator.
  Participant& joined = *spectator;
  if (!audience_.Add(std::move(spectator))) return Watching::kFull;
  support::Result<Record> now = WholeStateRecord(match_.State());
  if (!now.error) joined.Deliver(now.value);
  if (names_) joined.Deliver(names_);
  return Watching::kWatching;
}

void MatchRoom::DeliverToAll(const Record& record) {
  player1_.participant->Deliver(record);
  player2_.participant->Deliver(record);
  audience_.Deliver(record);
}

}  // namespace game_server
