/*
 * Feeds lists of reads through a Framer and compares the chunks it hands out, with their kinds,
 * against a table. Frame runs one framer over all reads of a case, so a message cut between reads
 * has to be joined, and the next case starts with a fresh one. A last test checks by address that
 * a message lying whole in one read is not copied.
 */
#include "internal/lobby/lobby_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lobby {
namespace {

using namespace std::string_literals;

struct Chunk {
  std::string bytes;
  ChunkKind kind;
  bool operator==(const Chunk&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails; the type
// byte is often unprintable, so PrintToString escapes it.
void PrintTo(const Chunk& c, std::ostream* os) {
  *os << "{" << testing::PrintToString(c.bytes) << ", " << static_cast<int>(c.kind) << "}";
}

std::vector<Chunk> Frame(const std::vector<std::string>& reads, std::size_t limit) {
  Framer framer(limit);
  std::vector<Chunk> chunks;
  for (const std::string& read : reads) {
    framer.Push(read, [&](std::string_view chunk, ChunkKind kind) {
      // The view may point into the framer's own buffer, which later reads change, so the bytes
      // are copied before the callback returns.
      chunks.push_back({std::string(chunk), kind});
    });
  }
  return chunks;
}

constexpr auto kMessage = ChunkKind::kMessage;
constexpr auto kMalformed = ChunkKind::kMalformed;
constexpr auto kOverLimit = ChunkKind::kOverLimit;

TEST(FramerTest, SplitsAndJoinsMessages) {
  // The string value holds a brace and an escaped quote, so a framer that only counted braces or
  // quotes would end this message too early.
  const std::string chat = "\x01{\"from\":\"a\",\"message\":\"hi}\\\"\"}"s;
  const std::string connect = "\x09{\"from\":\"b\"}"s;
  const std::string players = "\x0a{\"players\":[\"a\",\"b\"]}"s;
  struct Case {
    std::string name;
    std::vector<std::string> reads;
    std::vector<Chunk> want;
    std::size_t limit = Framer::kDefaultLimit;
  };
  // The s suffix keeps a leading zero byte, which would otherwise end the string at once. "\x00"
  // and "5" are separate literals because a hex escape takes in every hex digit after it. After {}
  // in "\x01{}{}" the second { counts as a type byte, which leaves a lone } as malformed. With a
  // limit of 14, 7 bytes and 8 more are over it, while 7 and 7 just fit. A malformed or oversized
  // chunk takes the rest of its read with it, and the next read starts a new message.
  const Case cases[] = {
      {"one", {chat}, {{chat, kMessage}}},
      {"two", {chat + connect}, {{chat, kMessage}, {connect, kMessage}}},
      {"three",
       {connect + players + chat},
       {{connect, kMessage}, {players, kMessage}, {chat, kMessage}}},
      {"tab and line feed type bytes",
       {connect + connect + players},
       {{connect, kMessage}, {connect, kMessage}, {players, kMessage}}},
      {"split in a string", {chat.substr(0, 12), chat.substr(12)}, {{chat, kMessage}}},
      {"split over three reads",
       {chat.substr(0, 1), chat.substr(1, 20), chat.substr(21) + connect},
       {{chat, kMessage}, {connect, kMessage}}},
      {"split in an escape", {chat.substr(0, 29), chat.substr(29)}, {{chat, kMessage}}},
      {"split in white space",
       {"\x00 "s, " {\"name\":\"a\"}"},
       {{"\x00  {\"name\":\"a\"}"s, kMessage}}},
      {"white space before the value", {"\x00\r\n\t {}"s}, {{"\x00\r\n\t {}"s, kMessage}}},
      {"number at the end of a read",
       {"\x00"s
        "5",
        "\x01{}"},
       {{"\x00"s
         "5",
         kMessage},
        {"\x01{}", kMessage}}},
      {"number ended by the next type byte",
       {"\x00"s
        "12\x01{}"},
       {{"\x00"s
         "12",
         kMessage},
        {"\x01{}", kMessage}}},
      {"literal split",
       {"\x00nu"s, "ll\x00true"s},
       {{"\x00null"s, kMessage}, {"\x00true"s, kMessage}}},
      {"half a number", {"\x00-"s, "\x01{}"}, {{"\x00-"s, kMalformed}, {"\x01{}", kMessage}}},
      {"garbage", {"\x01{not json"s}, {{"\x01{not json"s, kMalformed}}},
      {"garbage after a message",
       {connect + "\x01{x" + connect},
       {{connect, kMessage}, {"\x01{x" + connect, kMalformed}}},
      {"garbage in a later read",
       {"\x01{\"from\":"s, "x} rest", connect},
       {{"\x01{\"from\":x} rest"s, kMalformed}, {connect, kMessage}}},
      {"two values after one type byte",
       {"\x01{}{}"s},
       {{"\x01{}"s, kMessage}, {"{}", kMalformed}}},
      {"limit",
       {"\x01[\"0123"s, "456789\"]", connect},
       {{"\x01[\"0123456789\"]"s, kOverLimit}, {connect, kMessage}},
       14},
      {"within the limit", {"\x01[\"0123"s, "45678\"]"}, {{"\x01[\"012345678\"]"s, kMessage}}, 14},
      {"over the limit in one read",
       {"\x01[\"0123456789\"]"s + connect},
       {{"\x01[\"0123456789\"]"s + connect, kOverLimit}},
       14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Frame(c.reads, c.limit), c.want) << c.name;
  }
}

TEST(FramerTest, HandsOnAWholeMessageReadUnchanged) {
  Framer framer;
  const std::string read = "\x00{\"name\":\"ann\"}"s;
  std::vector<const char*> starts;
  framer.Push(read, [&](std::string_view chunk) { starts.push_back(chunk.data()); });
  // Equal addresses show that the view is into the caller's read, and the one-element list that
  // the callback ran once.
  EXPECT_EQ(starts, std::vector<const char*>{read.data()});
}

}  // namespace
}  // namespace lobby
