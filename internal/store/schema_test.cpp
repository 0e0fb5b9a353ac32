/*
 * Runs the migrations on real files in a fresh temporary folder, always at the path `q.db`. `Bare`
 * gives a connection that has not been migrated, so a test can stop at an early version or set one
 * by hand, while `Database::Open` brings the file to the latest version itself. Tests that open
 * the file twice close the first connection before the second open, which therefore has to work
 * from what is on disk.
 */
#include "internal/store/schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/store/database.hpp"
#include "internal/store/history.hpp"
#include "internal/store/names.hpp"
#include "internal/store/network_results.hpp"
#include "tests/support/temp_folder.hpp"

namespace store {
namespace {

const std::vector<std::string> kAnn = {"ann"};  // a name's keys

class Schema : public ::testing::Test {
 protected:
  std::unique_ptr<Database> Bare() {
    support::Result<std::unique_ptr<Database>> db = Database::OpenBare(folder_ / "q.db");
    EXPECT_FALSE(db.error) << db.error.Text();
    return std::move(db.value);
  }
  e2e::TempFolder folder_;
};

TEST_F(Schema, AnEmptyFileIsBroughtToTheLatestVersionInWalMode) {
  support::Result<std::unique_ptr<Database>> db = Database::Open(folder_ / "q.db");
  ASSERT_FALSE(db.error) << db.error.Text();
  EXPECT_EQ(VersionOf(*db.value).value, LatestVersion());
  support::Result<Statement> mode = db.value->Prepare("PRAGMA journal_mode");
  ASSERT_FALSE(mode.value.Next().error);
  EXPECT_EQ(mode.value.Text(0), "wal");
  // Every table of every step answers.
  EXPECT_FALSE(StandingOf(*db.value, "ann").error);
  EXPECT_FALSE(OwnerOf(*db.value, kAnn).error);
}

TEST_F(Schema, TheFirstVersionKeepsItsMatchesThroughEveryStep) {
  {
    std::unique_ptr<Database> old = Bare();
    ASSERT_FALSE(Migrate(*old, 1));
    ASSERT_EQ(VersionOf(*old).value, 1);
    EXPECT_TRUE(OwnerOf(*old, kAnn).error);  // no names table yet
    // Side 1 wins, so ann has one win to look for after the later steps. `result_id` is not given
    // because step 3 adds it; the old row then holds NULL there, which a unique index accepts.
    ASSERT_FALSE(old->Execute(
        "INSERT INTO matches (game_id, player1, player2, started_ms, ended_ms, score1, score2, "
        "winner, ending, ticks, rated) VALUES ('g1', 'ann', 'bob', 0, 0, 5, 3, 1, 'points', 9, "
        "0)"));
  }
  support::Result<std::unique_ptr<Database>> db = Database::Open(folder_ / "q.db");
  ASSERT_FALSE(db.error) << db.error.Text();
  EXPECT_EQ(VersionOf(*db.value).value, LatestVersion());
  EXPECT_EQ(StandingOf(*db.value, "ann").value.wins, 1);
  EXPECT_EQ(Claim(*db.value, kAnn, "ann", 1000, 0).value, 1000u);
  EXPECT_EQ(AppliedSequence(*db.value, "RESULTS").value, 0);
}

TEST_F(Schema, OpeningAgainChangesNothing) {
  // The temporary result dies at the end of this statement, which closes the database before the
  // second open.
  ASSERT_FALSE(Database::Open(folder_ / "q.db").error);
  support::Result<std::unique_ptr<Database>> again = Database::Open(folder_ / "q.db");
  ASSERT_FALSE(again.error) << again.error.Text();
  EXPECT_EQ(VersionOf(*again.value).value, LatestVersion());
}

TEST_F(Schema, ANewerFileIsRefused) {
  std::unique_ptr<Database> db = Bare();
  // `Migrate` compares the version with `LatestVersion()` before it runs a step, so the tables
  // missing here do not matter.
  ASSERT_FALSE(db->Execute("PRAGMA user_version = 99"));
  const support::Error error = Migrate(*db);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.Text(), "the database's schema version 99 is newer than this program's " +
                              std::to_string(LatestVersion()));
}

TEST_F(Schema, AFileThatIsNoDatabaseIsAnError) {
  ASSERT_FALSE(Database::Open(folder_ / "q.db").error);
  // "r+" writes over the start of the file and keeps the rest, so the text replaces the header
  // string by which SQLite knows its files.
  FILE* file = std::fopen((folder_ / "q.db").c_str(), "r+");
  ASSERT_NE(file, nullptr);
  std::fputs("this is not a database, nor was it ever one; sixteen bytes", file);
  std::fclose(file);
  // A write-ahead log left behind could still supply the first page and hide the damage.
  std::remove((folder_ / "q.db-wal").c_str());
  std::remove((folder_ / "q.db-shm").c_str());
  EXPECT_TRUE(Database::Open(folder_ / "q.db").error);
}

}  // namespace
}  // namespace store
