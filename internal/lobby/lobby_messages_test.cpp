/*
 * Checks the exact bytes Marshal writes and what Unmarshal accepts and refuses. The writing tests
 * compare whole strings, so key order, escapes and the absence of spaces all count. Marshalled is
 * the checked way to encode; Recoded decodes and then encodes through it, so one table can cover
 * every record type by comparing compact text.
 */
#include "internal/lobby/lobby_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lobby {
namespace {

using namespace std::string_literals;

template <class T>
std::string Marshalled(const T& msg, int header) {
  // EXPECT is used because ASSERT works only in functions that return void; after a failure the
  // bytes come back empty and the comparison fails as well.
  auto [bytes, error] = Marshal(msg, header);
  EXPECT_FALSE(error) << error.Text();
  return bytes;
}

TEST(MarshalTest, WritesTheTypeByteThenCompactJson) {
  const std::pair<std::string, std::string> cases[] = {
      {Marshalled(NameData{"ann"}, Name), "\x00{\"name\":\"ann\"}"s},
      {Marshalled(ChatData{"bob", "a<b & c"}, Chat),
       "\x01{\"from\":\"bob\",\"message\":\"a\\u003cb \\u0026 c\"}"s},
      {Marshalled(InviteData{"ann", "bob"}, Invite), "\x02{\"from\":\"ann\",\"to\":\"bob\"}"s},
      {Marshalled(PendingInviteData{"bob"}, PendingInvite), "\x03{\"recipient\":\"bob\"}"s},
      {Marshalled(AcceptData{"bob", "ann"}, Accept), "\x04{\"from\":\"bob\",\"to\":\"ann\"}"s},
      {Marshalled(AcceptedData{"bob", "g7"}, Accepted),
       "\x05{\"accepter\":\"bob\",\"game_id\":\"g7\"}"s},
      {Marshalled(StartGameData{"", "g7"}, StartGame), "\x06{\"to\":\"\",\"game_id\":\"g7\"}"s},
      {Marshalled(DeclineData{"bob", "ann"}, Decline), "\x07{\"from\":\"bob\",\"to\":\"ann\"}"s},
      {Marshalled(DisconnectData{"ann"}, Disconnect), "\x08{\"from\":\"ann\"}"s},
      {Marshalled(ConnectData{"ann"}, Connect), "\x09{\"from\":\"ann\"}"s},
      {Marshalled(CurrentlyConnectedData{{"ann", "bob"}}, CurrentlyConnected),
       "\x0a{\"players\":[\"ann\",\"bob\"]}"s},
      {Marshalled(ErrorData{"no \x01"}, Error), "\x0b{\"message\":\"no \\u0001\"}"s},
      {Marshalled(StartGameData{"", "g7"}, 262), "\x06{\"to\":\"\",\"game_id\":\"g7\"}"s},
      {Marshalled(NameData{}, -1), "\xff{\"name\":\"\"}"s},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // One type byte and the 14 characters of {"name":"ann"}; the count shows that the leading zero
  // byte is really there.
  EXPECT_EQ(Marshalled(NameData{"ann"}, Name).size(), 15u);
}

TEST(UnmarshalTest, DecodesTheJsonAfterTheTypeByte) {
  // Keys match whatever their case, and a key the record does not have is skipped, even with a
  // value of another type.
  auto chat = Unmarshal<ChatData>("\x01{\"FROM\":\"a\",\"Message\":\"b\",\"extra\":1}");
  EXPECT_FALSE(chat.error);
  EXPECT_EQ(chat.value.From, "a");
  EXPECT_EQ(chat.value.Message, "b");

  // The type byte is not looked at.
  auto other = Unmarshal<ChatData>("\x02{\"from\":\"a\",\"message\":\"b\"}");
  EXPECT_FALSE(other.error);
  EXPECT_EQ(other.value.Message, "b");

  // White space is allowed between the type byte and the value and after the value.
  auto accepted = Unmarshal<AcceptedData>("\x05 {\"accepter\":\"bob\",\"game_id\":\"g7\"}\n");
  EXPECT_FALSE(accepted.error);
  EXPECT_EQ(accepted.value.Accepter, "bob");
  EXPECT_EQ(accepted.value.GameID, "g7");

  // A bare null is not an error: it leaves the record at its defaults.
  auto empty = Unmarshal<ConnectData>("\x09null");
  EXPECT_FALSE(empty.error);
  EXPECT_EQ(empty.value.From, "");
}

// The record decoded from `msg`, written again under the same type byte.
template <class T>
std::string Recoded(std::string_view msg) {
  // The message must not be empty, since its first byte is read below to encode under the same
  // type.
  auto decoded = Unmarshal<T>(msg);
  EXPECT_FALSE(decoded.error) << decoded.error.Text();
  return Marshalled(decoded.value, static_cast<unsigned char>(msg[0]));
}

TEST(UnmarshalTest, AllowsWhiteSpaceAroundEveryToken) {
  struct Case {
    // A plain function pointer lets rows for different record types share one table, since each
    // Recoded instantiation has the same signature.
    std::string (*recoded)(std::string_view);
    std::string spaced;
    std::string compact;
  };
  // The rows try spaces, tabs, line feeds and carriage returns around the tokens. The AcceptData
  // row also gives its keys in the other order, and they come back in the order of its JsonFields.
  // A null in the player list comes back as "", so the list keeps its length.
  const Case cases[] = {
      {Recoded<NameData>, "\x00 { \"name\" : \"ann\" } "s, "\x00{\"name\":\"ann\"}"s},
      {Recoded<ChatData>, "\x01{\"from\": \"bob\", \"message\": \"hi\"}",
       "\x01{\"from\":\"bob\",\"message\":\"hi\"}"},
      {Recoded<ChatData>, "\x01\t{\t\"from\"\t:\t\"bob\"\t,\t\"message\"\t:\t\"hi\"\t}\t",
       "\x01{\"from\":\"bob\",\"message\":\"hi\"}"},
      {Recoded<InviteData>, "\x02\n{\n\"from\"\n:\n\"ann\"\n,\n\"to\"\n:\n\"bob\"\n}\n",
       "\x02{\"from\":\"ann\",\"to\":\"bob\"}"},
      {Recoded<PendingInviteData>, "\x03\r{\r\"recipient\"\r:\r\"bob\"\r}\r",
       "\x03{\"recipient\":\"bob\"}"},
      {Recoded<AcceptData>, "\x04 {\"to\" : \"ann\" , \"from\" : \"bob\"} ",
       "\x04{\"from\":\"bob\",\"to\":\"ann\"}"},
      {Recoded<AcceptedData>, "\x05{ \"accepter\" : \"bob\" ,\r\n\"game_id\" : \"g7\" }",
       "\x05{\"accepter\":\"bob\",\"game_id\":\"g7\"}"},
      {Recoded<StartGameData>, "\x06{ \"to\" : \"\" , \"game_id\" : \"g7\" }",
       "\x06{\"to\":\"\",\"game_id\":\"g7\"}"},
      {Recoded<DeclineData>, "\x07{ \"from\" : \"bob\" , \"to\" : \"ann\" }",
       "\x07{\"from\":\"bob\",\"to\":\"ann\"}"},
      {Recoded<DisconnectData>, "\x08{ \"from\" : \"ann\" }", "\x08{\"from\":\"ann\"}"},
      {Recoded<ConnectData>, "\x09 { \"from\" : \"ann\" } ", "\x09{\"from\":\"ann\"}"},
      {Recoded<CurrentlyConnectedData>, "\x0a { \"players\" : [ \"ann\" , null ,\t\"bob\" ] } ",
       "\x0a{\"players\":[\"ann\",\"\",\"bob\"]}"},
      {Recoded<CurrentlyConnectedData>, "\x0a{ \"players\" : [ ] }", "\x0a{\"players\":[]}"},
      {Recoded<ErrorData>, "\x0b { \"message\" : \"no\" } ", "\x0b{\"message\":\"no\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.recoded(c.spaced), c.compact) << c.spaced;
}

TEST(UnmarshalTest, ReadsPlayerLists) {
  // A null list, an empty list and a missing key all give no players, while a null element still
  // takes up a place as an empty name.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"\x0a{\"players\":null}", {}},
      {"\x0a{\"players\":[]}", {}},
      {"\x0a{\"players\":[\"a\",\"b\"]}", {"a", "b"}},
      {"\x0a{\"players\":[\"a\",null]}", {"a", ""}},
      {"\x0a{}", {}},
  };
  for (const auto& [msg, want] : cases) {
    auto got = Unmarshal<CurrentlyConnectedData>(msg);
    EXPECT_FALSE(got.error) << msg;
    EXPECT_EQ(got.value.Players, want) << msg;
  }
}

TEST(UnmarshalTest, FailsOnWhatIsNotOneFittingRecord) {
  // The empty message is stopped by Unmarshal itself; the type byte alone, or with a space,
  // reaches the decoder with no value in it. Two messages joined together fail because Unmarshal
  // takes exactly one and does not split. The others are broken JSON or a value of a type that
  // does not fit.
  const std::string chat_cases[] = {
      "",
      "\x01",
      "\x01 ",
      "\x01{\"from\":\"a\"}\x01{\"from\":\"b\"}",
      "\x01{not json",
      "\x01[]",
      "\x01\"a\"",
      "\x01{\"from\":1}",
      "\x01{\"message\":{}}",
  };
  for (const std::string& msg : chat_cases) EXPECT_TRUE(Unmarshal<ChatData>(msg).error) << msg;
  EXPECT_TRUE(Unmarshal<ConnectData>("\x09{\"from\":\"a\"}\x09{\"from\":\"b\"}").error);

  // An element of the wrong type fails the whole list, even after a good one such as "a".
  const std::string list_cases[] = {
      "\x0a{\"players\":\"a\"}",
      "\x0a{\"players\":[\"a\",1]}",
      "\x0a{\"players\":{}}",
      "\x0a{\"players\":[[]]}",
  };
  for (const std::string& msg : list_cases) {
    EXPECT_TRUE(Unmarshal<CurrentlyConnectedData>(msg).error) << msg;
  }
}

}  // namespace
}  // namespace lobby
