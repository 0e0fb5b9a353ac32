/*
 * Sends records through the spool file and back and compares them field by field. The lines are
 * written in two appends, followed by one broken line, and are then taken twice: the first take
 * must return the good records in order and count the broken one, the second must find nothing.
 */
#include "internal/store/spool.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace store {
namespace {

MatchRecord Record(std::string game_id, std::optional<int> winner, Ending ending) {
  MatchRecord match;
  match.game_id = std::move(game_id);
  // The quotes in the name must survive JSON escaping. The two seats differ in owner and flag, so
  // both the present and the absent owner are covered.
  match.player1 = {"ann \"the\" first", 5, 1000, false};
  match.player2 = {"bot", 3, std::nullopt, true};
  match.started_ms = 1700000000000;
  match.ended_ms = 1700000060000;
  match.winner = winner;
  match.ending = ending;
  match.ticks = 1800;
  return match;
}

// A field left out of this comparison could be lost in the spool without the test noticing.
bool Same(const MatchRecord& a, const MatchRecord& b) {
  const auto seat = [](const MatchSeat& x, const MatchSeat& y) {
    return x.name == y.name && x.score == y.score && x.owner == y.owner && x.house == y.house;
  };
  return a.game_id == b.game_id && seat(a.player1, b.player1) && seat(a.player2, b.player2) &&
         a.started_ms == b.started_ms && a.ended_ms == b.ended_ms && a.winner == b.winner &&
         a.ending == b.ending && a.ticks == b.ticks;
}

TEST(Spool, RecordsComeBackAsTheyWentInAndTheFileIsTakenOnce) {
  const std::vector<MatchRecord> records = {Record("g1", 1, Ending::kPoints),
                                            Record("g2", std::nullopt, Ending::kTimeout),
                                            Record("g3", 2, Ending::kAborted)};
  e2e::TempFolder folder;
  const std::string db = folder / "q.db";
  std::vector<std::string> lines;
  for (const MatchRecord& record : records) lines.push_back(SpoolLine(record));
  ASSERT_FALSE(AppendToSpool(db, {lines[0]}));
  ASSERT_FALSE(AppendToSpool(db, {lines[1], lines[2]}));
  // The temporary stream closes at the end of the statement, so the line is in the file before
  // `TakeSpool` reads it.
  std::ofstream(SpoolPath(db), std::ios::app) << "{not a record\n";
  std::size_t skipped = 0;
  const std::vector<MatchRecord> taken = TakeSpool(db, skipped);
  ASSERT_EQ(taken.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(Same(taken[i], records[i])) << i;
  EXPECT_EQ(skipped, 1u);
  EXPECT_TRUE(TakeSpool(db, skipped).empty());
  // `skipped` still held 1 from the first call, so this shows that it is reset even when there is
  // no file.
  EXPECT_EQ(skipped, 0u);
}

}  // namespace
}  // namespace store
