/*
 * Feeds the framer series of reads and compares the chunks it hands out, then checks by address
 * when bytes are copied. Chunks are views, so the first test copies them into strings before the
 * next read, while the second keeps bare pointers just to compare them.
 */
#include "internal/pong/record_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pong {
namespace {

struct Chunk {
  std::string bytes;
  ChunkKind kind;
  bool operator==(const Chunk&) const = default;
};

// The test library finds this by name and uses it to show chunks when a comparison fails.
void PrintTo(const Chunk& c, std::ostream* os) {
  *os << "{" << testing::PrintToString(c.bytes) << ", " << static_cast<int>(c.kind) << "}";
}

constexpr auto kRecord = ChunkKind::kMessage;
constexpr auto kMalformed = ChunkKind::kMalformed;
constexpr auto kOverLimit = ChunkKind::kOverLimit;

TEST(RecordFramerTest, SplitsAndJoinsRecords) {
  const std::string a = R"({"FieldPath":"Message","Value":"aGk="})";
  const std::string b = R"({"FieldPath":"isPlayer1","Value":"AQ=="})";
  const std::string c = R"({"FieldPath":"Ball","Value":null})";
  struct Case {
    std::string name;
    std::vector<std::string> reads;
    std::vector<Chunk> want;
    std::size_t limit = RecordFramer::kDefaultLimit;
  };
  // After a malformed or overlong chunk the rest of that read goes with it, and the next read
  // starts afresh. In "limit" the two pieces hold 6 + 8 = 14 bytes against 13, so they come out as
  // over the limit and "{}" is a record again; in the last case 6 + 9 = 15 just fits.
  const Case cases[] = {
      {"one", {a}, {{a, kRecord}}},
      {"two", {a + b}, {{a, kRecord}, {b, kRecord}}},
      {"three with white space",
       {" " + a + "\n" + b + "\r\n\t " + c + "\n"},
       {{a, kRecord}, {b, kRecord}, {c, kRecord}}},
      {"split over two reads", {a.substr(0, 20), a.substr(20) + b}, {{a, kRecord}, {b, kRecord}}},
      {"split over three reads", {b.substr(0, 1), b.substr(1, 30), b.substr(31)}, {{b, kRecord}}},
      {"white space only", {"  \n", "\t"}, {}},
      {"white space between reads", {a + "\n", "\n" + b}, {{a, kRecord}, {b, kRecord}}},
      {"numbers and literals",
       {"1 2", "3 true", " nu", "ll"},
       {{"1", kRecord}, {"2", kRecord}, {"3", kRecord}, {"true", kRecord}, {"null", kRecord}}},
      {"garbage", {"not json at all"}, {{"not json at all", kMalformed}}},
      {"garbage after a record", {a + "}" + b}, {{a, kRecord}, {"}" + b, kMalformed}}},
      {"garbage in a later read",
       {R"({"FieldPath":)", "oops} more", c},
       {{R"({"FieldPath":oops} more)", kMalformed}, {c, kRecord}}},
      {"limit",
       {R"(["0123)", R"(456789"])", "{}"},
       {{R"(["0123456789"])", kOverLimit}, {"{}", kRecord}},
       13},
      {"up to the limit", {R"(["0123)", R"(4567890"])"}, {{R"(["01234567890"])", kRecord}}, 15},
  };
  for (const Case& t : cases) {
    // One framer serves all the reads of a case, since an unfinished record must survive from one
    // Push to the next.
    RecordFramer framer(t.limit);
    std::vector<Chunk> got;
    for (const std::string& read : t.reads) {
      framer.Push(read, [&](std::string_view chunk, ChunkKind kind) {
        got.push_back({std::string(chunk), kind});
      });
    }
    EXPECT_EQ(got, t.want) << t.name;
  }
}

TEST(RecordFramerTest, GathersInOneBufferAllocatedOnce) {
  RecordFramer framer;
  const std::string record = R"({"FieldPath":"Message","Value":"aGk="})";
  std::vector<const char*> starts;
  for (int i = 0; i < 3; ++i) {
    // Ten bytes are not a whole record, so the handler must not be called yet.
    framer.Push(record.substr(0, 10), [&](std::string_view) { ADD_FAILURE(); });
    framer.Push(record.substr(10), [&](std::string_view chunk) {
      EXPECT_EQ(chunk, record);
      starts.push_back(chunk.data());
    });
  }
  ASSERT_EQ(starts.size(), 3u);
  // Equal addresses show that the buffer was neither moved nor replaced between records.
  EXPECT_EQ(starts[0], starts[1]);
  EXPECT_EQ(starts[1], starts[2]);

  // A read that is one record goes on without a copy.
  framer.Push(record, [&](std::string_view chunk) { EXPECT_EQ(chunk.data(), record.data()); });
}

}  // namespace
}  // namespace pong
