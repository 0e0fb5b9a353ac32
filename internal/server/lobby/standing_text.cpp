/*
 * Turns match results and stored standings into the lobby's chat lines, as pure functions of their
 * arguments. Welcomes and records share Summary, so their wording stays the same, while results
 * and the top list build their own lines from the smaller helpers. A missing rating is told in
 * words, except in the top list, which expects rated names. Host names are added only where a host
 * is passed in.
 */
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
  // A negative number brings its own minus sign from to_string; zero counts as a gain and reads
  // "+0".
  return (n < 0 ? "" : "+") + std::to_string(n);
}

std::string Move(const std::string& name, const match::RatingMove& move) {
  // Gives the new rating and then the change: 1500 before and 1484 after reads "bot 1484 -16".
  return name + " " + std::to_string(move.after) + " " +
         Signed(static_cast<int>(move.after - move.before));
}

// The words after the name: "12 wins, 9 losses, rating 1532, rank 3 of 40".
std::string Summary(const store::Standing& s) {
  std::string text = WinsAndLosses(s);
  // Without a rating the rank and the number of rated names are left out, as they would mean
  // nothing.
  if (!s.rating) return text + ", unrated";
  return text + ", rating " + std::to_string(*s.rating) + ", rank " + std::to_string(s.rank) +
         " of " + std::to_string(s.rated);
}

bool IsNew(const store::Standing& s) {
  // A guest's matches count too: 2 wins without a rating is not new, and is greeted with "Welcome
  // back".
  return s.wins == 0 && s.losses == 0 && !s.rating;
}

// The records keep this host's players by their names, the others' as "name@host".
std::string NetworkForm(const std::string& name, std::string_view host) {
  // A name that already carries a host keeps it, so "bob@tilde" is not turned into
  // "bob@tilde@alpha".
  if (host.empty() || name.find('@') != std::string::npos) return name;
  return name + "@" + std::string(host);
}

}  // namespace

std::string ResultText(const match::MatchResult& result) {
  if (!result.winner) return {};
  const std::size_t w = *result.winner;
  // The sides are 0 and 1, so this is the other one: winner 1 gives loser 0.
  const std::size_t l = 1 - w;
  const std::string& winner = result.names[w];
  const std::string& loser = result.names[l];
  std::string text = winner + " beat " + loser + " " + std::to_string(result.score[w]) + "-" +
                     std::to_string(result.score[l]);
  switch (result.ending) {
    case match::Ending::kConcession:
      text += ", " + loser + " conceded";
      break;
    case match::Ending::kDisconnect:
      text += ", " + loser + " left";
      break;
    case match::Ending::kPoints:
    case match::Ending::kTimeout:  // these two have no winner
    case match::Ending::kAborted:
      break;
  }
  // One missing rating is enough to call the match unrated, which also guards both dereferences
  // below.
  if (!result.ratings[w] || !result.ratings[l]) return text + " (unrated)";
  return text + " (" + Move(winner, *result.ratings[w]) + ", " + Move(loser, *result.ratings[l]) +
         ")";
}

std::string WelcomeText(const store::Standing& standing) {
  if (IsNew(standing)) return "Welcome " + standing.name + ": no matches yet";
  return "Welcome back " + standing.name + ": " + Summary(standing);
}

std::string RecordText(const store::Standing& standing, std::string_view host) {
  const std::string name = NetworkForm(standing.name, host);
  if (IsNew(standing)) return name + ": no matches yet";
  return name + ": " + Summary(standing);
}

std::vector<std::string> TopLines(const std::vector<store::Standing>& top, std::string_view host) {
  if (top.empty()) return {"No rated players yet"};
  // The number of rated names is read from the first standing, which exists because an empty list
  // has returned above.
  std::vector<std::string> lines{"Top " + std::to_string(top.size()) + " of " +
                                 std::to_string(top.front().rated) + ":"};
  for (const store::Standing& s : top) {
    // The rank comes from the standing, not from the position in the list, so names that tie show
    // the same number. Each standing here must have a rating, as it is dereferenced unchecked.
    lines.push_back(std::to_string(s.rank) + ". " + NetworkForm(s.name, host) + " " +
                    std::to_string(*s.rating) + ", " + WinsAndLosses(s));
  }
  return lines;
}

}  // namespace lobby_server
