#include "internal/server/lobby/standing_text.hpp"

namespace lobby_server {
namespace {

std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string WinsAndLosses(const store::Standing& s) {
  return Count(s.wins, "win", "wins") + ", " + Count(s.losses, "loss", "losses");
}

std::string Signed(int n) {
  return (n < 0 ? "" : "+") + std::to_string(n);
}

std::string Move(const std::string& name, const store::RatingMove& move) {
  return name + " " + std::to_string(move.after) + " " + Signed(move.after - move.before);
}

// The words after the name: "12 wins, 9 losses, rating 1532, rank 3 of 40".
std::string Summary(const store::Standing& s) {
  std::string text = WinsAndLosses(s);
  if (!s.rating) return text + ", unrated";
  return text + ", rating " + std::to_string(*s.rating) + ", rank " + std::to_string(s.rank) +
         " of " + std::to_string(s.rated);
}

bool IsNew(const store::Standing& s) {
  return s.wins == 0 && s.losses == 0 && !s.rating;
}

}  // namespace

std::string ResultText(const store::MatchResult& result) {
  const store::MatchRecord& m = result.match;
  if (!m.winner) return {};
  const bool first = m.winner == 1;
  const store::MatchSeat& winner = first ? m.player1 : m.player2;
  const store::MatchSeat& loser = first ? m.player2 : m.player1;
  std::string text = winner.name + " beat " + loser.name + " " + std::to_string(winner.score) +
                     "-" + std::to_string(loser.score);
  switch (m.ending) {
    case store::Ending::kPoints:
    case store::Ending::kTimeout:  // these two have no winner
    case store::Ending::kAborted:
      break;
    case store::Ending::kConcession:
      text += ", " + loser.name + " conceded";
      break;
    case store::Ending::kDisconnect:
      text += ", " + loser.name + " left";
      break;
  }
  const auto& winner_move = first ? result.rating1 : result.rating2;
  const auto& loser_move = first ? result.rating2 : result.rating1;
  if (!winner_move || !loser_move) return text + " (unrated)";
  return text + " (" + Move(winner.name, *winner_move) + ", " + Move(loser.name, *loser_move) + ")";
}

std::string WelcomeText(const store::Standing& standing) {
  if (IsNew(standing)) return "Welcome " + standing.name + ": no matches yet";
  return "Welcome back " + standing.name + ": " + Summary(standing);
}

std::string RecordText(const store::Standing& standing) {
  if (IsNew(standing)) return standing.name + ": no matches yet";
  return standing.name + ": " + Summary(standing);
}

std::vector<std::string> TopLines(const std::vector<store::Standing>& top) {
  if (top.empty()) return {"No rated players yet"};
  std::vector<std::string> lines{"Top " + std::to_string(top.size()) + " of " +
                                 std::to_string(top.front().rated) + ":"};
  for (const store::Standing& s : top) {
    lines.push_back(std::to_string(s.rank) + ". " + s.name + " " + std::to_string(*s.rating) +
                    ", " + WinsAndLosses(s));
  }
  return lines;
}

}  // namespace lobby_server
