/*
 * Feeds lists of reads to a framer through its public Push and checks which chunks come out, with
 * what bytes and of what kind. Framer builds the object under test with a small decoding check
 * that fits the layout, and Frame passes a list of reads through one such framer, so that what one
 * read leaves behind meets the next. The first test runs a table of cases through Frame. The other
 * two call Push themselves and compare addresses as well as bytes, to see when the framer copies
 * and whether it reuses its buffer.
 */
#include "internal/json/stream_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace json {
namespace {

using namespace std::string_literals;

// Owns its bytes, because the view given to the callback is valid only during the call. The
// defaulted comparison lets EXPECT_EQ compare whole vectors of chunks, by bytes and kind.
struct Chunk {
  std::string bytes;
  ChunkKind kind;
  bool operator==(const Chunk&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Chunk.
// PrintToString escapes control bytes, which keeps type bytes such as 1 or 9 visible in a failure;
// the kind appears as its enum position, 0 for a message, 1 for malformed, 2 for over the limit.
void PrintTo(const Chunk& c, std::ostream* os) {
  *os << "{" << testing::PrintToString(c.bytes) << ", " << static_cast<int>(c.kind) << "}";
}

// As the game's records and the lobby's messages decode, near enough: an object (game), or an
// object or null after a type code 0 to 11 (lobby).
bool IsObject(std::string_view json) {
  // Looking at the first byte past white space is enough here, since the framer asks only about
  // messages it has already found complete. An input of nothing but white space gives npos and is
  // refused before the index is used.
  const std::size_t start = json.find_first_not_of(" \t\n\r");
  return start != std::string_view::npos && json[start] == '{';
}
// Needs at least the type byte: substr(1) throws std::out_of_range on an empty view.
bool LobbyDecodes(std::string_view message) {
  const std::string_view json = message.substr(1);
  const std::size_t start = json.find_first_not_of(" \t\n\r");
  // Without the cast, a byte from 0x80 up would be negative where char is signed and would pass as
  // a code below 12. White space is trimmed at both ends of a null because a lobby chunk may carry
  // it there: for " null\n" the start is 1, the last other byte is at 4, and 4 + 1 - 1 gives the
  // four letters.
  return static_cast<unsigned char>(message[0]) <= 11 &&
         (IsObject(json) ||
          (start != std::string_view::npos &&
           json.substr(start, json.find_last_not_of(" \t\n\r") + 1 - start) == "null"));
}

// The returned framer is built directly in the caller's variable, so nothing is copied or moved on
// the way out.
StreamFramer Framer(Layout layout, std::size_t limit = StreamFramer::kDefaultLimit) {
  return StreamFramer(layout, layout == Layout::kValues ? IsObject : LobbyDecodes, limit);
}

// Uses a single framer for the whole list and a new one for each call, so reads within a case
// affect each other while cases do not.
std::vector<Chunk> Frame(Layout layout, const std::vector<std::string>& reads, std::size_t limit) {
  StreamFramer framer = Framer(layout, limit);
  std::vector<Chunk> chunks;
  for (const std::string& read : reads) {
    // Taking two parameters makes Push hand over the kind too; a callback with the view alone
    // would get only the bytes.
    framer.Push(read, [&](std::string_view chunk, ChunkKind kind) {
      chunks.push_back({std::string(chunk), kind});
    });
  }
  // Whatever the framer still keeps after the last read is not in the result. With the lobby reads
  // chat + "\t" and "[1]", the second gives the chunk "[1", with "[" as type byte and 1 as value,
  // while the closing "]" waits as the start of another message and shows up nowhere.
  return chunks;
}

constexpr auto kMessage = ChunkKind::kMessage;
constexpr auto kMalformed = ChunkKind::kMalformed;
constexpr auto kOverLimit = ChunkKind::kOverLimit;
constexpr auto kLobby = Layout::kTypeByteThenValue;
constexpr auto kGame = Layout::kValues;

TEST(StreamFramerTest, SplitsAndJoinsMessages) {
  // The text holds a closing brace and an escaped quote, so a splitter that counted braces without
  // following strings and escapes would stop at index 26 of these 31 bytes.
  const std::string chat = "\x01{\"from\":\"a\",\"message\":\"hi}\\\"\"}"s;
  // This type byte is a tab and that of the player list below is a line feed, both of which JSON
  // also takes as white space. Placed after another message, they test that the framer tells a
  // type byte from trailing space.
  const std::string connect = "\x09{\"from\":\"b\"}"s;
  const std::string players = "\x0a{\"players\":[\"a\",\"b\"]}"s;
  const std::string accepted = "\x05{\"accepter\":\"bob\",\"game_id\":\"g1\"}"s;
  // After a kept lone type byte, the leading tab could also be space before the value: "\x0c" and
  // this read would join into one complete message of type 12. The cases expect the read to stand
  // alone because it decodes by itself. The player list below does the same with a line feed;
  // joined to a kept "\x00", it would even decode.
  const std::string bob_connects = "\x09{\"from\":\"bob\"}"s;
  const std::string bob_present = "\x0a{\"players\":[\"bob\"]}"s;
  // Serves as the whole record that arrives after an open quote, bracket or key. After a kept "["
  // it would be a valid first element, so only the check that it decodes on its own stops the
  // framer from waiting for more.
  const std::string at_50_1 =
      R"({"FieldPath":"Player1","Value":"eyJQb3MiOnsiWCI6NTAsIlkiOjF9fQ=="})";
  const std::string a = R"({"FieldPath":"Message","Value":"aGk="})";
  const std::string b = R"({"FieldPath":"isPlayer1","Value":"AQ=="})";
  // The null lets a case cut this record inside a literal, after "nu".
  const std::string c = R"({"FieldPath":"Ball","Value":null})";
  // Rows are filled in by position, so the order of the members matters. The limit comes last and
  // has a default, which lets most rows leave it out.
  struct Case {
    std::string name;
    Layout layout;
    std::vector<std::string> reads;
    std::vector<Chunk> want;
    // Counts the type byte as well. "\x01{\"k\":\"012345678\"}" is 1 + 17 = 18 bytes and passes a
    // limit of 18; one more digit makes 19 and the chunk is over the limit. Game records have no
    // type byte, so there the value alone is counted.
    std::size_t limit = StreamFramer::kDefaultLimit;
  };
  // The s suffix matters wherever a literal holds a zero byte, since building a string from a
  // plain literal would stop at it. Some literals are also written in two pieces, such as "\x00"
  // followed by "5", because a hex escape takes in every hex digit after it and "\x005" would be
  // the single byte 5.
  const Case cases[] = {
      {"one", kLobby, {chat}, {{chat, kMessage}}},
      {"two", kLobby, {chat + connect}, {{chat, kMessage}, {connect, kMessage}}},
      {"three",
       kLobby,
       {connect + players + chat},
       {{connect, kMessage}, {players, kMessage}, {chat, kMessage}}},
      {"tab and line feed type bytes",
       kLobby,
       {connect + connect + players},
       {{connect, kMessage}, {connect, kMessage}, {players, kMessage}}},
      {"split in a string", kLobby, {chat.substr(0, 12), chat.substr(12)}, {{chat, kMessage}}},
      {"split over three reads",
       kLobby,
       {chat.substr(0, 1), chat.substr(1, 20), chat.substr(21) + connect},
       {{chat, kMessage}, {connect, kMessage}}},
      {"split in an escape", kLobby, {chat.substr(0, 29), chat.substr(29)}, {{chat, kMessage}}},
      {"split in white space",
       kLobby,
       {"\x00 "s, " {\"name\":\"a\"}"},
       {{"\x00  {\"name\":\"a\"}"s, kMessage}}},
      {"white space before the value", kLobby, {"\x00\r\n\t {}"s}, {{"\x00\r\n\t {}"s, kMessage}}},
      {"number at the end of a read",
       kLobby,
       {"\x00"s
        "5",
        "\x01{}"},
       {{"\x00"s
         "5",
         kMessage},
        {"\x01{}", kMessage}}},
      {"number ended by the next type byte",
       kLobby,
       {"\x00"s
        "12\x01{}"},
       {{"\x00"s
         "12",
         kMessage},
        {"\x01{}", kMessage}}},
      {"literal split",
       kLobby,
       {"\x00nu"s, "ll\x00true"s},
       {{"\x00null"s, kMessage}, {"\x00true"s, kMessage}}},
      {"half a number",
       kLobby,
       {"\x00-"s, "\x01{}"},
       {{"\x00-"s, kMalformed}, {"\x01{}", kMessage}}},
      {"garbage", kLobby, {"\x01{not json"s}, {{"\x01{not json"s, kMalformed}}},
      {"garbage after a message",
       kLobby,
       {connect + "\x01{x" + connect},
       {{connect, kMessage}, {"\x01{x" + connect, kMalformed}}},
      {"garbage in a later read",
       kLobby,
       {"\x01{\"from\":"s, "x} rest", connect},
       {{"\x01{\"from\":"s, kMalformed}, {"x} rest", kMalformed}, {connect, kMessage}}},
      {"two values after one type byte",
       kLobby,
       {"\x01{}{}"s},
       {{"\x01{}"s, kMessage}, {"{}", kMalformed}}},
      {"limit",
       kLobby,
       {"\x01{\"k\":\"0123"s, "456789\"}", connect},
       {{"\x01{\"k\":\"0123456789\"}"s, kOverLimit}, {connect, kMessage}},
       18},
      {"within the limit",
       kLobby,
       {"\x01{\"k\":\"0123"s, "45678\"}"},
       {{"\x01{\"k\":\"012345678\"}"s, kMessage}},
       18},
      {"over the limit in one read",
       kLobby,
       {"\x01{\"k\":\"0123456789\"}"s + connect},
       {{"\x01{\"k\":\"0123456789\"}"s + connect, kOverLimit}},
       18},

      // White space after a lobby message belongs to it, unless a tab or line feed in it is
      // the type byte of a value that follows.
      {"line feed at the end", kLobby, {chat + "\n"}, {{chat + "\n", kMessage}}},
      {"carriage return and line feed", kLobby, {chat + "\r\n"}, {{chat + "\r\n", kMessage}}},
      {"tab and space", kLobby, {chat + "\t "}, {{chat + "\t ", kMessage}}},
      {"space and line feed", kLobby, {chat + " \n"}, {{chat + " \n", kMessage}}},
      {"two line-fed messages",
       kLobby,
       {chat + "\n" + chat + "\n"},
       {{chat + "\n", kMessage}, {chat + "\n", kMessage}}},
      {"a line feed that is a player list's type byte",
       kLobby,
       {chat + players},
       {{chat, kMessage}, {players, kMessage}}},
      {"white space before a player list",
       kLobby,
       {chat + " \r" + players},
       {{chat + " \r", kMessage}, {players, kMessage}}},
      {"of a tab and a line feed the last is the type byte",
       kLobby,
       {chat + "\t" + players},
       {{chat + "\t", kMessage}, {players, kMessage}}},
      {"a lone line feed in the next read, then a message",
       kLobby,
       {chat, "\n", chat},
       {{chat, kMessage}, {chat, kMessage}}},
      {"a lone line feed, white space, then a player list",
       kLobby,
       {chat, "\n", " ", players.substr(1)},
       {{chat, kMessage}, {"\n " + players.substr(1), kMessage}}},
      {"a trailing line feed that a player list follows in the next read",
       kLobby,
       {chat + "\n", players.substr(1)},
       {{chat + "\n", kMessage}, {players, kMessage}}},
      {"split in white space after the value",
       kLobby,
       {chat.substr(0, 20), chat.substr(20) + " ", "\r\n" + connect},
       {{chat + " ", kMessage}, {connect, kMessage}}},

      // Bytes kept from earlier reads that the next read cannot continue go on alone.
      {"a lone type byte, then a message",
       kLobby,
       {"\x0c"s, accepted},
       {{"\x0c"s, kMalformed}, {accepted, kMessage}}},
      {"an ignored type with an open body, then a message",
       kLobby,
       {"\x0c{\"v\":"s, accepted},
       {{"\x0c{\"v\":"s, kMalformed}, {accepted, kMessage}}},
      {"an error's type byte alone, then a chat",
       kLobby,
       {"\x0b"s, chat},
       {{"\x0b"s, kMalformed}, {chat, kMessage}}},

      // A read that decodes on its own is a message of its own, though a tab or line feed at
      // its front could continue what was kept.
      {"an ignored type byte alone, then a whole Connect",
       kLobby,
       {"\x0c"s, bob_connects},
       {{"\x0c"s, kMalformed}, {bob_connects, kMessage}}},
      {"a Name's type byte alone, then a whole player list",
       kLobby,
       {"\x00"s, bob_present},
       {{"\x00"s, kMalformed}, {bob_present, kMessage}}},
      {"an error's type byte alone, then a whole Connect",
       kLobby,
       {"\x0b"s, bob_connects},
       {{"\x0b"s, kMalformed}, {bob_connects, kMessage}}},
      {"a read of tab and line feed that decodes as a Connect",
       kLobby,
       {chat, "\t\n{\"from\":\"bob\"}"},
       {{chat, kMessage}, {"\t\n{\"from\":\"bob\"}", kMessage}}},
      {"a split Connect is joined",
       kLobby,
       {"\x09{\"fr", "om\":\"bob\"}"},
       {{bob_connects, kMessage}}},
      {"a joined message that does not decode",
       kLobby,
       {"\x0c{"s, "}", connect},
       {{"\x0c{"s, kMalformed}, {"}", kMalformed}, {connect, kMessage}}},

      // Kept white space is a type byte only when the joined bytes decode and the read alone
      // does not.
      {"a line feed, then an ignored type that can begin JSON",
       kLobby,
       {chat + "\n", "\"x\"", connect},
       {{chat + "\n", kMessage}, {"\"x\"", kMalformed}, {connect, kMessage}}},
      {"a tab, then an array",
       kLobby,
       {chat + "\t", "[1]"},
       {{chat + "\t", kMessage}, {"[1", kMessage}}},
      {"a line feed, then a number",
       kLobby,
       {chat + "\n", "-5"},
       {{chat + "\n", kMessage}, {"-5", kMessage}}},
      {"a line feed, then true",
       kLobby,
       {chat + "\n", "true"},
       {{chat + "\n", kMessage}, {"true", kMalformed}}},
      {"a line feed, then a zero",
       kLobby,
       {chat + "\n", "0", connect},
       {{chat + "\n", kMessage}, {"0", kMalformed}, {connect, kMessage}}},
      {"a line feed, then an object over two reads",
       kLobby,
       {chat + "\n", "{\"players\"", ":[\"a\"]}"},
       {{chat + "\n", kMessage}, {"\n{\"players\":[\"a\"]}", kMessage}}},

      {"one record", kGame, {a}, {{a, kMessage}}},
      {"two records", kGame, {a + b}, {{a, kMessage}, {b, kMessage}}},
      {"three records with white space",
       kGame,
       {" " + a + "\n" + b + "\r\n\t " + c + "\n"},
       {{a, kMessage}, {b, kMessage}, {c, kMessage}}},
      {"a record split over two reads",
       kGame,
       {a.substr(0, 20), a.substr(20) + b},
       {{a, kMessage}, {b, kMessage}}},
      {"a record split over three reads",
       kGame,
       {b.substr(0, 1), b.substr(1, 30), b.substr(31)},
       {{b, kMessage}}},
      {"white space only", kGame, {"  \n", "\t"}, {}},
      {"white space between reads", kGame, {a + "\n", "\n" + b}, {{a, kMessage}, {b, kMessage}}},
      // Values that are no record are split within a read, never joined across reads.
      {"numbers and literals",
       kGame,
       {"1 2", "3 true", " nu", "ll"},
       {{"1", kMessage},
        {"2", kMessage},
        {"3", kMessage},
        {"true", kMessage},
        {"nu", kMalformed},
        {"ll", kMalformed}}},
      {"garbage record", kGame, {"not json at all"}, {{"not json at all", kMalformed}}},
      {"garbage after a record", kGame, {a + "}" + b}, {{a, kMessage}, {"}" + b, kMalformed}}},
      {"garbage record in a later read",
       kGame,
       {R"({"FieldPath":)", "oops} more", c},
       {{R"({"FieldPath":)", kMalformed}, {"oops} more", kMalformed}, {c, kMessage}}},
      {"an open record, then a whole one",
       kGame,
       {R"({"FieldPath":"Message")", a},
       {{R"({"FieldPath":"Message")", kMalformed}, {a, kMessage}}},
      // A record that decodes on its own is a record of its own, whatever was kept before it.
      {"after a quote", kGame, {"\"", at_50_1}, {{"\"", kMalformed}, {at_50_1, kMessage}}},
      {"after an open string",
       kGame,
       {"\"abc", at_50_1},
       {{"\"abc", kMalformed}, {at_50_1, kMessage}}},
      {"after a bracket", kGame, {"[", at_50_1}, {{"[", kMalformed}, {at_50_1, kMessage}}},
      {"after a key",
       kGame,
       {R"({"k":)", at_50_1},
       {{R"({"k":)", kMalformed}, {at_50_1, kMessage}}},
      {"after a FieldPath key",
       kGame,
       {R"({"FieldPath":)", at_50_1},
       {{R"({"FieldPath":)", kMalformed}, {at_50_1, kMessage}}},
      {"after an open nested object",
       kGame,
       {R"({"a":{"b":)", at_50_1},
       {{R"({"a":{"b":)", kMalformed}, {at_50_1, kMessage}}},
      {"a record split after a key is joined",
       kGame,
       {R"({"FieldPath":)", R"("Message","Value":"aGk="})"},
       {{a, kMessage}}},
      {"a record split in its value is joined",
       kGame,
       {R"({"FieldPath":"Ball","Value":nu)", "ll}" + b},
       {{c, kMessage}, {b, kMessage}}},
      {"record limit",
       kGame,
       {R"({"k":"0123)", R"(456789"})", "{}"},
       {{R"({"k":"0123456789"})", kOverLimit}, {"{}", kMessage}},
       17},
      {"up to the record limit",
       kGame,
       {R"({"k":"0123)", R"(4567890"})"},
       {{R"({"k":"01234567890"})", kMessage}},
       19},
  };
  // A failed expectation does not end the loop, so one run reports every case that differs, each
  // by its name.
  for (const Case& t : cases) {
    EXPECT_EQ(Frame(t.layout, t.reads, t.limit), t.want) << t.name;
  }
}

// Checks that a lobby message with a line feed after it goes on as one chunk, line feed included,
// at the very address of the read.
TEST(StreamFramerTest, HandsOnAWholeMessageReadUnchanged) {
  StreamFramer framer = Framer(kLobby);
  const std::string read = "\x00{\"name\":\"ann\"}\n"s;
  std::vector<const char*> starts;
  // The callback takes only the view, which also covers the branch of Push that drops the kind.
  framer.Push(read, [&](std::string_view chunk) {
    EXPECT_EQ(chunk, read);
    starts.push_back(chunk.data());
  });
  // Compares addresses, not text. Equality with a list of one pointer shows both that there was
  // exactly one chunk and that it points into the caller's string.
  EXPECT_EQ(starts, std::vector<const char*>{read.data()});
}

// Cuts the same record in two, three times over, and checks that the joined bytes lie at one
// address each time.
TEST(StreamFramerTest, GathersInOneBufferAllocatedOnce) {
  StreamFramer framer = Framer(kGame);
  const std::string record = R"({"FieldPath":"Message","Value":"aGk="})";
  std::vector<const char*> starts;
  for (int i = 0; i < 3; ++i) {
    // The first ten bytes, up to "FieldPat", leave the object open, so a chunk at this point is a
    // failure. The substring is a temporary that is gone after the statement, so the framer has to
    // hold its own copy for the next read.
    framer.Push(record.substr(0, 10), [&](std::string_view) { ADD_FAILURE(); });
    framer.Push(record.substr(10), [&](std::string_view chunk) {
      EXPECT_EQ(chunk, record);
      starts.push_back(chunk.data());
    });
  }
  // Stops the test here if a chunk is missing, because the lines below index three entries.
  ASSERT_EQ(starts.size(), 3u);
  // Equal addresses are what a buffer kept from round to round gives; one released or grown in
  // between could move.
  EXPECT_EQ(starts[0], starts[1]);
  EXPECT_EQ(starts[1], starts[2]);

  // A read that is one record goes on without a copy.
  framer.Push(record, [&](std::string_view chunk) { EXPECT_EQ(chunk.data(), record.data()); });
}

}  // namespace
}  // namespace json
