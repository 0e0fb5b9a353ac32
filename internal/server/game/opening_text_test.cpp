#include "internal/server/game/opening_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_server {
namespace {

TEST(OpeningText, SplitsAtTheFirstColonAndEndsAtABraceOrWithTheRead) {
  using Status = OpeningText::Status;
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    Status status;  // after the last read
    std::string game_id;
    std::string user_name;
    std::string rest;
  };
  const std::string longest = std::string(250, 'g') + ":" + std::string(5, 'u');
  const Case cases[] = {
      {"one read", {"abc:bob"}, Status::kComplete, "abc", "bob", ""},
      {"a record in the same read",
       {R"(abc:bob{"FieldPath":"Winner"})"},
       Status::kComplete,
       "abc",
       "bob",
       R"({"FieldPath":"Winner"})"},
      {"the id over two reads", {"ab", "c:bob"}, Status::kComplete, "abc", "bob", ""},
      {"a colon in the name stays", {"abc:b:o"}, Status::kComplete, "abc", "b:o", ""},
      {"an empty name", {"abc:"}, Status::kComplete, "abc", "", ""},
      {"no colon yet", {"abc"}, Status::kNeedMore, "", "", ""},
      {"an empty id", {":bob"}, Status::kInvalid, "", "", ""},
      {"a record before any colon", {"abc{}"}, Status::kInvalid, "", "", ""},
      {"exactly the size bound", {longest}, Status::kComplete, longest.substr(0, 250), "uuuuu", ""},
      {"past the size bound",
       {std::string(200, 'g'), std::string(57, 'g')},
       Status::kInvalid,
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpeningText opening;
    Status status = Status::kNeedMore;
    std::string_view rest;
    for (const std::string& read : c.reads) status = opening.Push(read, rest);
    EXPECT_EQ(status, c.status);
    if (status != Status::kComplete) continue;
    EXPECT_EQ(opening.GameId(), c.game_id);
    EXPECT_EQ(opening.UserName(), c.user_name);
    EXPECT_EQ(rest, c.rest);
  }
}

}  // namespace
}  // namespace game_server
