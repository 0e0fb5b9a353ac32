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
                     float tick_seconds, std::function<void()> on_end)
    : game_id_(std::move(game_id)),
      player1_(std::move(player1)),
      player2_(std::move(player2)),
      match_(std::move(match)),
      tick_seconds_(tick_seconds),
      on_end_(std::move(on_end)) {}

void MatchRoom::Start() {
  program::LogInfo(
      "paired",
      {{"game", game_id_}, {"player1", player1_.user_name}, {"player2", player2_.user_name}});
  player1_.participant->Deliver(SeatRecord(Side::Player1));
  player2_.participant->Deliver(SeatRecord(Side::Player2));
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
    End();
    return false;
  }
  player1_.participant->Deliver(record.value);
  player2_.participant->Deliver(record.value);
  return true;
}

Verdict MatchRoom::Receive(Side from, const pong::StateUpdate& update) {
  if (ended_) return Verdict::kMatchOver;
  const Verdict verdict = match_.Apply(from, update);
  if (match_.Over()) End();
  return verdict;
}

void MatchRoom::Leave(Side leaver) {
  if (ended_) return;
  match_.Forfeit(leaver);
  End();
}

void MatchRoom::End() {
  ended_ = true;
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
  if (on_end_) std::exchange(on_end_, nullptr)();
}

}  // namespace game_server
