#include "internal/store/names.hpp"

#include <gtest/gtest.h>

#include "internal/store/database.hpp"
#include "tests/support/temp_folder.hpp"

namespace store {
namespace {

TEST(Names, TheFirstClaimOwnsANameUntilItIsReleased) {
  e2e::TempFolder folder;
  support::Result<std::unique_ptr<Database>> opened = Database::Open(folder / "q.db");
  ASSERT_FALSE(opened.error) << opened.error.Text();
  Database& db = *opened.value;
  for (const std::string key : {"ann", "o'brien;--", "ボブ"}) {
    EXPECT_EQ(OwnerOf(db, key).value, std::nullopt) << key;
    EXPECT_EQ(Claim(db, key, key, 1000, 1).value, 1000u) << key;
    EXPECT_EQ(Claim(db, key, key, 1000, 2).value, 1000u) << key;  // its own again
    EXPECT_EQ(Claim(db, key, key, 1001, 3).value, 1000u) << key;  // not another's
    EXPECT_EQ(OwnerOf(db, key).value, 1000u) << key;
  }
  EXPECT_TRUE(Release(db, "o'brien;--").value);
  EXPECT_FALSE(Release(db, "o'brien;--").value);
  EXPECT_EQ(Claim(db, "o'brien;--", "o'brien;--", 1001, 4).value, 1001u);
  EXPECT_EQ(OwnerOf(db, "ann").value, 1000u);  // the others untouched
}

}  // namespace
}  // namespace store
