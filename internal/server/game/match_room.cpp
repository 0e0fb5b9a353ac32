#include "internal/server/game/match_room.hpp"

#include <utility>

#include "internal/program/log.hpp"

namespace game_server {
namespace {

std::string ScoreText(const pong::GameState& state) {
  std::string text;
  for (const auto& [name, points] : *state.Score) {
    if (!text.empty()) text += ' ';
    text += name + ":" + std::to_string(points);
  }
  return text;
}

}  // namespace

MatchRoom::MatchRoom(std::string game_id, Seat player1, Seat player2, Match match,
                     float tick_seconds, std::size_t max_spectators, OnEnd on_end)
    : game_id_(std::move(game_id)),
      player1_(std::move(player1)),
      player2_(std::move(player2)),
      match_(std::move(match)),
      tick_seconds_(tick_seconds),
      names_(NamesRecord(player1_.user_name, player2_.user_name).value),
      audience_(max_spectators),
      on_end_(std::move(on_end)),
      started_(std::chrono::system_clock::now()) {}

void MatchRoom::Start() {
  program::LogInfo(
      "paired",
      {{"game", game_id_}, {"player1", player1_.user_name}, {"player2", player2_.user_name}});
  player1_.participant->Deliver(SeatRecord(Side::Player1));
  player2_.participant->Deliver(SeatRecord(Side::Player2));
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
  if (match_.Over()) {
    End();
    return false;
  }
  support::Result<Record> record = WholeStateRecord(match_.State());
  if (record.error) {
    program::LogError("unsendable state", {{"game", game_id_}, {"error", record.error.Text()}});
    ending_ = store::Ending::kAborted;
    End();
    return false;
  }
  DeliverToAll(record.value);
  return true;
}

Verdict MatchRoom::Receive(Side from, const pong::StateUpdate& update) {
  if (ended_) return Verdict::kMatchOver;
  const Verdict verdict = match_.Apply(from, update);
  if (match_.Over()) {
    // A record can end a match only by giving it away.
    ending_ = store::Ending::kConcession;
    End();
  }
  return verdict;
}

void MatchRoom::Leave(Side leaver) {
  if (ended_) return;
  match_.Forfeit(leaver, LeaverName(leaver));
  ending_ = store::Ending::kDisconnect;
  End();
}

store::MatchRecord MatchRoom::Outcome() const {
  const auto ms = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  const pong::GameState& state = match_.State();
  const auto points = [&state](Side side) {
    const auto found = state.Score->find(std::string(NameOf(side)));
    return found == state.Score->end() ? 0 : static_cast<int>(found->second);
  };
  store::MatchRecord record;
  record.game_id = game_id_;
  record.player1 = {player1_.user_name, points(Side::Player1), std::nullopt};
  record.player2 = {player2_.user_name, points(Side::Player2), std::nullopt};
  record.started_ms = ms(started_);
  record.ended_ms = ms(ended_ ? ended_at_ : std::chrono::system_clock::now());
  if (state.Winner == NameOf(Side::Player1)) record.winner = 1;
  if (state.Winner == NameOf(Side::Player2)) record.winner = 2;
  record.ending = ending_;
  record.ticks = static_cast<std::int64_t>(ticks_);
  return record;
}

std::string_view MatchRoom::LeaverName(Side leaver) const {
  const std::string& name = leaver == Side::Player1 ? player1_.user_name : player2_.user_name;
  // The last state with the name in it, a winner named and the ball still moving: no smaller
  // than what Forfeit makes.
  pong::GameState last = match_.State();
  last.Winner = NameOf(Other(leaver));
  last.Message = LeaveMessage(name);
  return WholeStateRecord(last).error ? NameOf(leaver) : std::string_view(name);
}

void MatchRoom::End() {
  ended_ = true;
  ended_at_ = std::chrono::system_clock::now();
  const pong::GameState& state = match_.State();
  program::LogInfo("ended", {{"game", game_id_},
                             {"winner", state.Winner},
                             {"message", state.Message},
                             {"score", ScoreText(state)},
                             {"ticks", ticks_}});
  support::Result<Record> last = WholeStateRecord(state);
  for (Side side : {Side::Player1, Side::Player2}) {
    std::shared_ptr<Participant> participant = std::move(SeatOf(side).participant);
    if (!last.error) participant->Deliver(last.value);
    participant->CloseAfterFlush();
  }
  audience_.SendOff(last.value);
  if (on_end_) std::exchange(on_end_, nullptr)(*this);
}

MatchRoom::Watching MatchRoom::Watch(std::shared_ptr<Participant> spectator) {
  if (ended_) return Watching::kOver;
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
