/*
 * Stores finished matches in SQLite and answers who won how often, at what rating and in which
 * place. RecordMatch opens a transaction, asks IsRated whether ratings move and hands over to
 * WriteMatch, which updates the ratings table first and inserts the match row second. Wins and
 * losses are counted from the matches table at query time, while ratings live in a table of their
 * own, so an unrated match still counts as a win or a loss. Failures travel back as the error half
 * of a Result.
 */
#include "internal/store/history.hpp"

#include "internal/store/database.hpp"
#include "internal/store/network_result.hpp"
#include "internal/store/rating.hpp"

namespace store {
namespace {

// A name's wins and losses, with the name bound as ?1.
#define QUARBEL_WINS_OF(name)                           \
  "(SELECT count(*) FROM matches WHERE player1 = " name \
  " AND winner = 1) + "                                 \
  "(SELECT count(*) FROM matches WHERE player2 = " name " AND winner = 2)"
// The mirror of the wins: the winner column must name the other side. A match stored with winner 0
// is in neither sum.
#define QUARBEL_LOSSES_OF(name)                         \
  "(SELECT count(*) FROM matches WHERE player1 = " name \
  " AND winner = 2) + "                                 \
  "(SELECT count(*) FROM matches WHERE player2 = " name " AND winner = 1)"

constexpr const char* kInsertMatch =
    "INSERT INTO matches (game_id, player1, player2, started_ms, ended_ms, score1, score2, "
    "winner, ending, ticks, rated, result_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char* kRatingOf = "SELECT rating FROM ratings WHERE name = ?1";
// One statement serves both a name's first rating and its later ones: a name already in the table
// takes the new value through excluded.rating.
constexpr const char* kSetRating =
    "INSERT INTO ratings (name, rating) VALUES (?1, ?2) "
    "ON CONFLICT (name) DO UPDATE SET rating = excluded.rating";
// With no FROM clause this yields exactly one row, even for an unknown name. For an unrated name
// the inner rating is NULL, so nothing compares greater and the rank column reads 1; the NULL in
// column 2 is what tells such a name from the real leader.
constexpr const char* kStandingOf =
    "SELECT " QUARBEL_WINS_OF("?1") ", " QUARBEL_LOSSES_OF("?1") ", "
    "(SELECT rating FROM ratings WHERE name = ?1), "
    "(SELECT count(*) FROM ratings WHERE rating > (SELECT rating FROM ratings WHERE name = ?1)) + 1, "
    "(SELECT count(*) FROM ratings)";
// Rank is one more than the number of strictly higher ratings: 1531, 1516, 1484, 1484 get 1, 2, 3,
// 3. Ordering by name as well fixes which of several equal ratings falls inside the LIMIT.
constexpr const char* kTop =
    "SELECT r.name, r.rating, " QUARBEL_WINS_OF("r.name") ", " QUARBEL_LOSSES_OF("r.name") ", "
    "(SELECT count(*) FROM ratings AS o WHERE o.rating > r.rating) + 1, "
    "(SELECT count(*) FROM ratings) "
    "FROM ratings AS r ORDER BY r.rating DESC, r.name LIMIT ?1";

#undef QUARBEL_WINS_OF
#undef QUARBEL_LOSSES_OF

// A name without a row gets kStartRating here and nothing is written; its row first appears with
// SetRating.
support::Result<int> RatingOf(Database& db, const std::string& name) {
  support::Result<Statement> query = db.Prepare(kRatingOf);
  if (query.error) return {0, query.error};
  const support::Result<Statement::Step> row = query.value.Bind(1, name).Next();
  if (row.error) return {0, row.error};
  return {
      row.value == Statement::Step::kRow ? static_cast<int>(query.value.Integer(0)) : kStartRating,
      {}};
}

support::Error SetRating(Database& db, const std::string& name, int rating) {
  support::Result<Statement> update = db.Prepare(kSetRating);
  if (update.error) return update.error;
  return update.value.Bind(1, name).Bind(2, std::int64_t{rating}).Run();
}

// Both ratings moved by the match, written; the moves are returned.
support::Error Rate(Database& db, RecordedMatch& result) {
  const MatchRecord& match = result.match;
  // Both ratings are read before either is written, so both moves come from the values before the
  // match.
  const support::Result<int> one = RatingOf(db, match.player1.name);
  if (one.error) return one.error;
  const support::Result<int> two = RatingOf(db, match.player2.name);
  if (two.error) return two.error;
  // Any winner but 1 is taken as player 2, so the caller must have made sure that somebody won.
  const bool first = match.winner == 1;
  const int gain = first ? EloGain(one.value, two.value) : EloGain(two.value, one.value);
  // Signed from player 1's side; player 2 gets the opposite, so the sum of the two ratings stays
  // the same. When player 2 wins at 1500 each, the gain is 16, change1 is -16, and the ratings
  // become 1484 and 1516.
  const int change1 = first ? gain : -gain;
  result.rating1 = match::RatingMove{one.value, one.value + change1};
  result.rating2 = match::RatingMove{two.value, two.value - change1};
  if (support::Error error = SetRating(db, match.player1.name, result.rating1->after)) return error;
  return SetRating(db, match.player2.name, result.rating2->after);
}

// The rated column is derived from rating1, so the ratings must have been moved before this runs.
support::Error InsertMatch(Database& db, const RecordedMatch& result, std::string_view result_id) {
  const MatchRecord& m = result.match;
  support::Result<Statement> insert = db.Prepare(kInsertMatch);
  if (insert.error) return insert.error;
  Statement& row = insert.value.Bind(1, m.game_id)
                       .Bind(2, m.player1.name)
                       .Bind(3, m.player2.name)
                       .Bind(4, m.started_ms)
                       .Bind(5, m.ended_ms)
                       .Bind(6, std::int64_t{m.player1.score})
                       .Bind(7, std::int64_t{m.player2.score})
                       .Bind(8, std::int64_t{m.winner.value_or(0)})
                       .Bind(9, EndingName(m.ending))
                       .Bind(10, m.ticks)
                       .Bind(11, std::int64_t{result.rating1 ? 1 : 0});
  // NULL, not an empty string, marks a match kept without a result id.
  if (result_id.empty()) {
    row.BindNull(12);
  } else {
    row.Bind(12, result_id);
  }
  return row.Run();
}

}  // namespace

bool IsRated(const MatchRecord& match) {
  // Only a match somebody won between two accounts moves ratings: one account playing itself
  // under two of its names could otherwise pump one of them up. The house's bot is the house's,
  // whichever account runs it, so a match against it is rated.
  const MatchSeat& one = match.player1;
  const MatchSeat& two = match.player2;
  if (!match.winner) return false;
  if (one.owned_elsewhere && two.owned_elsewhere) {
    // Accounts of one other host are that host's to tell apart, which it does not say here.
    return HostOf(one.name) != HostOf(two.name);
  }
  // A local account against one of another host: different accounts, whatever their uids.
  if (one.owned_elsewhere) return two.owner.has_value();
  if (two.owned_elsewhere) return one.owner.has_value();
  // Both seats are local here, and a guest on either side makes the match unrated. With uid 1000
  // on both seats it is rated only if exactly one of them is the house.
  return one.owner && two.owner && (*one.owner != *two.owner || one.house != two.house);
}

// The ratings may already be written when the insert fails, so on an error the caller must let its
// transaction roll back.
support::Result<RecordedMatch> WriteMatch(Database& db, const MatchRecord& match, bool rated,
                                          std::string_view result_id) {
  RecordedMatch result{match, std::nullopt, std::nullopt};
  // Rate relies on there being a winner, so this is checked even when the caller says the match is
  // rated.
  if (rated && match.winner) {
    if (support::Error error = Rate(db, result)) return {{}, error};
  }
  if (support::Error error = InsertMatch(db, result, result_id)) return {{}, error};
  return {std::move(result), {}};
}

support::Result<RecordedMatch> RecordMatch(Database& db, const MatchRecord& match) {
  support::Result<Transaction> transaction = Transaction::Begin(db);
  if (transaction.error) return {{}, transaction.error};
  support::Result<RecordedMatch> result = WriteMatch(db, match, IsRated(match), {});
  // Leaving without Commit destroys the transaction, which undoes whatever WriteMatch had written.
  if (result.error) return result;
  if (support::Error error = transaction.value.Commit()) return {{}, error};
  return result;
}

support::Result<Standing> StandingOf(Database& db, std::string_view name) {
  Standing standing;
  standing.name = std::string(name);
  support::Result<Statement> query = db.Prepare(kStandingOf);
  if (query.error) return {{}, query.error};
  Statement& row = query.value;
  if (const support::Result<Statement::Step> step = row.Bind(1, name).Next(); step.error) {
    return {{}, step.error};
  }
  standing.wins = static_cast<int>(row.Integer(0));
  standing.losses = static_cast<int>(row.Integer(1));
  // An unrated name keeps an unset rating and rank 0, whatever the rank column says; the number of
  // rated names is filled in for it all the same.
  if (!row.IsNull(2)) {
    standing.rating = static_cast<int>(row.Integer(2));
    standing.rank = static_cast<int>(row.Integer(3));
  }
  standing.rated = static_cast<int>(row.Integer(4));
  return {std::move(standing), {}};
}

support::Result<std::vector<Standing>> Top(Database& db, int count) {
  std::vector<Standing> top;
  support::Result<Statement> query = db.Prepare(kTop);
  if (query.error) return {{}, query.error};
  Statement& row = query.value.Bind(1, std::int64_t{count});
  for (;;) {
    const support::Result<Statement::Step> step = row.Next();
    if (step.error) return {{}, step.error};
    if (step.value == Statement::Step::kDone) break;
    // Standing wants wins and losses before the rating, while the query returns the rating in
    // column 1, hence the order 0, 2, 3, 1, 4, 5.
    top.push_back({row.Text(0), static_cast<int>(row.Integer(2)), static_cast<int>(row.Integer(3)),
                   static_cast<int>(row.Integer(1)), static_cast<int>(row.Integer(4)),
                   static_cast<int>(row.Integer(5))});
  }
  return {std::move(top), {}};
}

}  // namespace store
