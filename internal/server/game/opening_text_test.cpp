/*
 * Feeds opening texts to a fresh parser, cut into reads as a connection might deliver them, and
 * checks the status after the last read together with the parsed parts or the reason for a
 * refusal.
 */
#include "internal/server/game/opening_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_server {
namespace {

using Status = OpeningText::Status;

// Returns the status of the last read; those before it are not checked. rest points into the
// strings of reads, so reads must outlive its use.
Status PushAll(OpeningText& opening, const std::vector<std::string>& reads,
               std::string_view& rest) {
  Status status = Status::kNeedMore;
  for (const std::string& read : reads) status = opening.Push(read, rest);
  return status;
}

TEST(OpeningText, TellsAPlayerFromASpectatorAndEndsAtABraceOrWithTheRead) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    Status status;  // after the last read
    std::string game_id;
    std::string user_name;  // empty for a spectator
    std::string rest;
    bool spectator = false;
  };
  // 250 + 1 + 5 = 256 bytes, the most that may be gathered.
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
      {"the longest name",
       {"abc:" + std::string(32, 'n')},
       Status::kComplete,
       "abc",
       std::string(32, 'n'),
       ""},
      {"a spectator", {"abc::watch"}, Status::kComplete, "abc", "", "", true},
      {"a spectator over two reads",
       {"ab", "c::watch{x"},
       Status::kComplete,
       "abc",
       "",
       "{x",
       true},
      {"no colon yet", {"abc"}, Status::kNeedMore, "", "", ""},
      {"exactly the size bound", {longest}, Status::kComplete, longest.substr(0, 250), "uuuuu", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpeningText opening;
    std::string_view rest;
    const Status status = PushAll(opening, c.reads, rest);
    EXPECT_EQ(status, c.status);
    // The parsed parts have a meaning only after kComplete, so the kNeedMore case ends here.
    if (status != Status::kComplete) continue;
    EXPECT_EQ(opening.GameId(), c.game_id);
    EXPECT_EQ(opening.UserName(), c.user_name);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(opening.IsSpectator(), c.spectator);
  }
}

TEST(OpeningText, RefusesWhatIsNeitherAPlayerNorASpectatorAndSaysWhy) {
  struct Case {
    std::vector<std::string> reads;
    const char* problem;
  };
  // The name is all that follows the first colon, so "abc::" has the name ":" and is refused for
  // its colon, not as empty. The suffix must match in full and in case, so "abc::watch:" and
  // "abc::Watch" meet the same refusal. In the last case the second read is the one refused, as
  // 200 + 57 = 257 bytes is one over the bound.
  const Case cases[] = {
      {{"abc:"}, "a name is 1 to 32 bytes long"},
      {{"abc:{}"}, "a name is 1 to 32 bytes long"},
      {{"abc:" + std::string(33, 'n')}, "a name is 1 to 32 bytes long"},
      {{"abc:b:o"}, "a name must not hold :"},
      {{"abc::"}, "a name must not hold :"},
      {{"abc::watch:"}, "a name must not hold :"},
      {{"abc::Watch"}, "a name must not hold :"},
      {{"abc:x:watch"}, "a name must not hold :"},
      {{":bob"}, "no game id"},
      {{"::watch"}, "no game id"},
      {{"abc{}"}, "a record before it"},
      {{std::string(200, 'g'), std::string(57, 'g')}, "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads.back());
    OpeningText opening;
    std::string_view rest;
    EXPECT_EQ(PushAll(opening, c.reads, rest), Status::kInvalid);
    EXPECT_EQ(opening.Problem(), c.problem);
  }
}

}  // namespace
}  // namespace game_server
