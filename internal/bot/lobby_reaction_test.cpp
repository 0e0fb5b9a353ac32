#include "internal/bot/lobby_reaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bot {
namespace {

std::string Msg(char type, std::string_view json) {
  return std::string(1, type) + std::string(json);
}

TEST(LobbyReactionTest, AcceptsInvitationsAndFollowsTheStartOfAGame) {
  struct Case {
    std::string message;
    LobbyReaction want;
  };
  const std::vector<Case> cases = {
      {Msg(2, R"({"from":"ann","to":"robo"})"),
       {Msg(4, R"({"from":"robo","to":"ann"})"), "", "accepting the invitation of ann"}},
      {Msg(6, R"({"to":"robo","game_id":"ab12"})"), {"", "ab12", "game ab12 starts"}},
      {Msg(6, R"({"to":"robo","game_id":""})"),
       {"", "", R"(a message the bot cannot read: \x06{"to":"robo","game_id":""})"}},
      {Msg(11, R"({"message":"the name robo is in use"})"),
       {"", "", "the lobby says: the name robo is in use"}},
      {Msg(2, "{"), {"", "", R"(a message the bot cannot read: \x02{)"}},
      {Msg(1, R"({"from":"ann","message":"hi"})"), {}},
      {Msg(10, R"({"players":["ann","robo"]})"), {}},
  };
  for (const Case& c : cases) {
    const LobbyReaction got = ReactToLobby(c.message, "robo");
    EXPECT_EQ(got.reply, c.want.reply) << c.message;
    EXPECT_EQ(got.game_id, c.want.game_id) << c.message;
    EXPECT_EQ(got.note, c.want.note) << c.message;
  }
}

}  // namespace
}  // namespace bot
