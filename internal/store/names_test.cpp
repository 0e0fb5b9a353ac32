#include "internal/store/names.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "internal/store/database.hpp"
#include "tests/support/temp_folder.hpp"

namespace store {
namespace {

TEST(Names, TheFirstClaimOwnsANameAndItsLookAlikesUntilItIsReleased) {
  e2e::TempFolder folder;
  support::Result<std::unique_ptr<Database>> opened = Database::Open(folder / "q.db");
  ASSERT_FALSE(opened.error) << opened.error.Text();
  Database& db = *opened.value;
  // Each name with two look-alike keys, as the lobby makes them.
  const std::vector<std::vector<std::string>> names = {
      {"ann", "ann"}, {"o'brien;--", "obrien;--"}, {"ボブ", "ぼぶ"}};
  for (const std::vector<std::string>& keys : names) {
    SCOPED_TRACE(keys[0]);
    EXPECT_EQ(OwnerOf(db, keys).value, std::nullopt);
    EXPECT_EQ(Claim(db, keys, keys[0], 1000, 1).value, 1000u);
    EXPECT_EQ(Claim(db, keys, keys[0], 1000, 2).value, 1000u);  // its own again
    EXPECT_EQ(Claim(db, keys, keys[0], 1001, 3).value, 1000u);  // not another's
    // A look-alike that shares either key belongs to the same account.
    EXPECT_EQ(OwnerOf(db, std::vector<std::string>{"other", keys[1]}).value, 1000u);
    EXPECT_EQ(Claim(db, std::vector<std::string>{keys[1], "fresh"}, "x", 1001, 4).value, 1000u);
    EXPECT_EQ(OwnerOf(db, std::vector<std::string>{"fresh"}).value, std::nullopt);  // all or none
  }
  const std::vector<std::string> obrien = names[1];
  EXPECT_TRUE(Release(db, obrien).value);
  EXPECT_FALSE(Release(db, obrien).value);
  EXPECT_EQ(Claim(db, obrien, obrien[0], 1001, 5).value, 1001u);
  EXPECT_EQ(NamesOf(db, 1001).value, 1u);  // one name, under its two keys
  EXPECT_EQ(NamesOf(db, 1000).value, 2u);  // ann and ボブ
  EXPECT_EQ(NamesOf(db, 1002).value, 0u);
  EXPECT_EQ(OwnerOf(db, names[0]).value, 1000u);  // the others untouched
}

}  // namespace
}  // namespace store
