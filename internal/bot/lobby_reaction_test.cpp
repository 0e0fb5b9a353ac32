/*
 * Feeds ReactToLobby a table of raw lobby messages as the bot "robo" and compares the whole
 * reaction: reply bytes, game id and the note as the log would print it.
 */
#include "internal/bot/lobby_reaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bot {
namespace {

// Builds the wire form by hand, one type byte and then the JSON, so that the type numbers
// themselves are pinned by the test.
std::string Msg(char type, std::string_view json) {
  return std::string(1, type) + std::string(json);
}

TEST(LobbyReactionTest, AcceptsInvitationsWhileItHasRoomAndFollowsTheStartOfAGame) {
  struct Case {
    std::string message;
    std::string reply;
    std::string game_id;
    std::string note;  // as logged, or empty
    bool has_room = true;
  };
  // The cd34 row has no room and still starts its game. An empty game id and cut-off JSON both end
  // in the "unreadable message" warning, which shows the type byte escaped.
  const std::vector<Case> cases = {
      {Msg(2, R"({"from":"ann","to":"robo"})"), Msg(4, R"({"from":"robo","to":"ann"})"), "",
       "level=info msg=accepting from=ann"},
      {Msg(2, R"({"from":"ann","to":"robo"})"), Msg(7, R"({"from":"robo","to":"ann"})"), "",
       R"(level=info msg="declining, no room for another game" from=ann)", false},
      {Msg(6, R"({"to":"robo","game_id":"cd34"})"), "", "cd34",
       "level=info msg=\"game starts\" game=cd34", false},
      {Msg(6, R"({"to":"robo","game_id":"ab12"})"), "", "ab12",
       "level=info msg=\"game starts\" game=ab12"},
      {Msg(6, R"({"to":"robo","game_id":""})"), "", "",
       R"(level=warn msg="unreadable message" message="\x06{\"to\":\"robo\",\"game_id\":\"\"}")"},
      {Msg(11, R"({"message":"the name robo is in use"})"), "", "",
       R"(level=warn msg="lobby error" message="the name robo is in use")"},
      {Msg(2, "{"), "", "", R"(level=warn msg="unreadable message" message="\x02{")"},
      {Msg(1, R"({"from":"ann","message":"hi"})"), "", "", ""},
      {Msg(10, R"({"players":["ann","robo"]})"), "", "", ""},
  };
  for (const Case& c : cases) {
    const LobbyReaction got = ReactToLobby(c.message, "robo", c.has_room);
    EXPECT_EQ(got.reply, c.reply) << c.message;
    EXPECT_EQ(got.game_id, c.game_id) << c.message;
    // A missing note compares as "", so a row with an empty note also demands that nothing is
    // logged.
    EXPECT_EQ(got.note ? program::FormatEntry(*got.note) : "", c.note) << c.message;
  }
}

}  // namespace
}  // namespace bot
