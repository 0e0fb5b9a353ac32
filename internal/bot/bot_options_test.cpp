/*
 * Runs ParseBotOptions over tables of argument lists, each expecting either the parsed values or
 * the exact error text. An empty error field marks a list that must be accepted, and only then are
 * the other expected fields compared. The first test covers addresses and the name, the second the
 * skill level.
 */
#include "internal/bot/bot_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bot {
namespace {

TEST(BotOptionsTest, FlagsAreParsedWithChecks) {
  struct Case {
    std::vector<const char*> args;
    std::string lobby, game, name;  // when accepted
    std::string error;              // when refused
  };
  // The first case pins the defaults, and the second mixes both flag spellings with an IPv6
  // address. "--lobbyx=1" begins with a known flag, but the character after that prefix is not
  // "=", so it must be unknown.
  const std::vector<Case> cases = {
      {{}, "127.0.0.1:12345", "127.0.0.1:42069", "bot", ""},
      {{"--lobby", "10.0.0.1:1", "--game=[::1]:2", "--name", "robo"},
       "10.0.0.1:1",
       "[::1]:2",
       "robo",
       ""},
      {{"--name"}, "", "", "", "--name needs a value"},
      {{"--lobby", "127.0.0.1"}, "", "", "", "\"127.0.0.1\" is not ADDR:PORT"},
      {{"--game", "127.0.0.1:0"}, "", "", "", "\"127.0.0.1:0\" is not ADDR:PORT"},
      {{"--game", "127.0.0.1:70000"}, "", "", "", "\"127.0.0.1:70000\" is not ADDR:PORT"},
      {{"--lobby", "example.org:80"}, "", "", "", "\"example.org:80\" is not ADDR:PORT"},
      {{"--lobbyx=1"}, "", "", "", "unknown argument \"--lobbyx=1\""},
  };
  for (const Case& c : cases) {
    const auto options = ParseBotOptions(c.args);
    // Calling back() on an empty vector is undefined, hence the separate label for the case
    // without arguments.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, so that the values of a failed parse are not compared.
      ASSERT_FALSE(options.error) << options.error.Text();
      EXPECT_EQ(options.value.lobby, c.lobby);
      EXPECT_EQ(options.value.game, c.game);
      EXPECT_EQ(options.value.name, c.name);
    } else {
      EXPECT_EQ(options.error.Text(), c.error);
    }
  }
}

TEST(BotOptionsTest, SkillIsOneOfThreeLevels) {
  struct Case {
    std::vector<const char*> args;
    std::string skill;  // when accepted
    std::string error;  // when refused
  };
  // Level names are case-sensitive: "HARD" is refused although "hard" is accepted.
  const std::vector<Case> cases = {
      {{}, "normal", ""},
      {{"--skill", "easy"}, "easy", ""},
      {{"--skill=hard"}, "hard", ""},
      {{"--skill", "HARD"}, "", "\"HARD\" is no skill level: easy, normal or hard"},
      {{"--skill"}, "", "--skill needs a value"},
  };
  for (const Case& c : cases) {
    const auto options = ParseBotOptions(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    if (c.error.empty()) {
      ASSERT_FALSE(options.error) << options.error.Text();
      EXPECT_EQ(options.value.skill.name, c.skill);
    } else {
      EXPECT_EQ(options.error.Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace bot
