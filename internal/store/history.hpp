#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/match/result.hpp"
#include "internal/support/error.hpp"

namespace store {

class Database;

// How a match ended: a player reached the points, conceded or left (or was sent away); or,
// with nobody winning, the other player never came (timeout) or the server could not go on.
// The game server's own kinds and names, stored as it reports them.
using match::Ending;
using match::EndingName;

struct MatchSeat {
  std::string name;
  int score = 0;
  // The local account that owns the name and plays it; unset for a guest.
  std::optional<std::uint32_t> owner;
  // The house's bot: it stands for the house, not for the account that runs it.
  bool house = false;
  // A player of another host ("name@host") whose name an account owns there, as that host's
  // lobby and game server checked; no local account owns it.
  bool owned_elsewhere = false;
};

// A finished match as the game server saw it. Times are milliseconds since the Unix epoch.
struct MatchRecord {
  std::string game_id;
  MatchSeat player1;
  MatchSeat player2;
  std::int64_t started_ms = 0;
  std::int64_t ended_ms = 0;
  std::optional<int> winner;  // the winning side, 1 or 2; none when nobody won
  Ending ending = Ending::kPoints;
  std::int64_t ticks = 0;
};

// A recorded match and, when it was rated, each side's rating before and after.
struct RecordedMatch {
  MatchRecord match;
  std::optional<match::RatingMove> rating1;
  std::optional<match::RatingMove> rating2;
};

// Writes the match and, when it has a winner and both names are owned by two accounts (the
// house's bot counting as an account of its own; an account of another host is not one of
// this host's), moves both ratings (from kStartRating for a
// name not rated yet), in one transaction: all of it lands or nothing.
support::Result<RecordedMatch> RecordMatch(Database& db, const MatchRecord& match);

// Whether RecordMatch rates `match`: somebody won, and two accounts (or an account and the
// house) own the names: two local ones, a local one and one of another host, or two of two
// other hosts.
bool IsRated(const MatchRecord& match);
// The writes of RecordMatch inside a transaction the caller holds, rated as `rated` says (when
// somebody won), the match kept under `result_id` unless it is empty.
support::Result<RecordedMatch> WriteMatch(Database& db, const MatchRecord& match, bool rated,
                                          std::string_view result_id);

// One name's record: wins and losses over every recorded match under the name, and for a rated
// name its rating and rank (1 for the best; equal ratings share a rank) among `rated` names.
struct Standing {
  std::string name;
  int wins = 0;
  int losses = 0;
  std::optional<int> rating;
  int rank = 0;
  int rated = 0;
};

// The record of `name`; all zero for a name with no matches.
support::Result<Standing> StandingOf(Database& db, std::string_view name);
// The `count` best rated names, best first (equal ratings by name).
support::Result<std::vector<Standing>> Top(Database& db, int count);

}  // namespace store
