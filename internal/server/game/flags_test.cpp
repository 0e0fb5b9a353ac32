/*
 * Exercises ParseFlags from both sides: argument lists it accepts, checked field by field, and
 * lists it refuses, checked against the full error text. In the accepted cases a field that the
 * arguments do not mention is expected at its default, so changing a default means changing these
 * tables. The pace and the pairing timeout, which the first table does not carry, have a test of
 * their own.
 */
#include "internal/server/game/flags.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace game_server {
namespace {

TEST(ParseFlags, ReadsEachFlagInBothFormsAndKeepsTheDefaultsOtherwise) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    const char* host;
    int port;
    int tick_rate;
    int points;
    Options::Action action;
    // Defaulted so that cases not about spectators can leave it out.
    int max_spectators = 16;
  };
  using A = Options::Action;
  // The joined values also touch the ends of the ranges: port 0, tick rate 1 and 1000 points. The
  // help case expects 3 points, which shows that flags beside --help are still read.
  const Case cases[] = {
      {"defaults", {}, "127.0.0.1", 42069, 30, 5, A::kServe},
      {"separate values",
       {"--listen", "0.0.0.0:4000", "--tick-rate", "60", "--points", "11"},
       "0.0.0.0",
       4000,
       60,
       11,
       A::kServe},
      {"joined values",
       {"--listen=127.0.0.2:0", "--tick-rate=1", "--points=1000"},
       "127.0.0.2",
       0,
       1,
       1000,
       A::kServe},
      {"IPv6 in brackets", {"--listen", "[::1]:42069"}, "::1", 42069, 30, 5, A::kServe},
      {"spectators", {"--max-spectators", "0"}, "127.0.0.1", 42069, 30, 5, A::kServe, 0},
      {"most spectators", {"--max-spectators=1000"}, "127.0.0.1", 42069, 30, 5, A::kServe, 1000},
      {"help", {"--points", "3", "--help"}, "127.0.0.1", 42069, 30, 3, A::kHelp},
      {"version", {"--version"}, "127.0.0.1", 42069, 30, 5, A::kVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::Result<Options> parsed = ParseFlags(c.args);
    // Ends the test here, because a failed parse carries default options and the checks below
    // would only blur the cause.
    ASSERT_FALSE(parsed.error) << parsed.error.Text();
    EXPECT_EQ(parsed.value.listen_host, c.host);
    EXPECT_EQ(parsed.value.listen_port, c.port);
    EXPECT_EQ(parsed.value.tick_rate, c.tick_rate);
    EXPECT_EQ(parsed.value.points, c.points);
    EXPECT_EQ(parsed.value.action, c.action);
    EXPECT_EQ(parsed.value.max_spectators, c.max_spectators);
  }
}

TEST(ParseFlags, ReadsThePaceAndThePairingTimeout) {
  const std::vector<std::string_view> none;
  // An empty list becomes an empty span, so nothing is parsed and the defaults come back.
  const Options defaults = ParseFlags(none).value;
  EXPECT_EQ(defaults.pace.serve_speed, 60);
  EXPECT_EQ(defaults.pace.paddle_size, 10);
  EXPECT_EQ(defaults.pace.paddle_speed, 100);
  EXPECT_EQ(defaults.pairing_timeout, 15);
  // Mixes both forms in one list, so a value taken from the next argument must not be read again
  // as a flag. The numbers are limits: the highest serve and paddle speeds, the smallest paddle
  // and the shortest timeout.
  const std::vector<std::string_view> args = {"--serve-speed",  "150",   "--paddle-size=2",
                                              "--paddle-speed", "10000", "--pairing-timeout=1"};
  const support::Result<Options> parsed = ParseFlags(args);
  ASSERT_FALSE(parsed.error) << parsed.error.Text();
  EXPECT_EQ(parsed.value.pace.serve_speed, 150);
  EXPECT_EQ(parsed.value.pace.paddle_size, 2);
  EXPECT_EQ(parsed.value.pace.paddle_speed, 10000);
  EXPECT_EQ(parsed.value.pairing_timeout, 1);
}

TEST(ParseFlags, RefusesWhatItCannotUseAndSaysWhy) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  // The shared ending of the --listen errors; the table holds only their beginnings and the loop
  // adds this.
  const char* const bad_listen = ": want IP:PORT, e.g. 127.0.0.1:42069 or [::1]:42069";
  // Several numbers lie one step outside their range, such as 9 for a serve speed from 10 and 51
  // for a paddle size up to 50. "-3" is read as a number and fails on the range, while "5x" and
  // the empty value fail as text. Among the addresses, 65536 is one past the last port, and
  // "::1:42069" has a valid port but no brackets.
  const Case cases[] = {
      {{"--port", "1"}, "unknown flag \"--port\""},
      {{"--help=yes"}, "unknown flag \"--help=yes\""},
      {{"--points"}, "flag --points needs a value"},
      {{"--points", "0"}, "bad --points value \"0\": want a whole number from 1 to 1000"},
      {{"--points", "5x"}, "bad --points value \"5x\": want a whole number from 1 to 1000"},
      {{"--tick-rate=1001"}, "bad --tick-rate value \"1001\": want a whole number from 1 to 1000"},
      {{"--tick-rate", "-3"}, "bad --tick-rate value \"-3\": want a whole number from 1 to 1000"},
      {{"--tick-rate", ""}, "bad --tick-rate value \"\": want a whole number from 1 to 1000"},
      {{"--serve-speed", "9"}, "bad --serve-speed value \"9\": want a whole number from 10 to 150"},
      {{"--paddle-size=51"}, "bad --paddle-size value \"51\": want a whole number from 2 to 50"},
      {{"--paddle-speed", "0"},
       "bad --paddle-speed value \"0\": want a whole number from 1 to 10000"},
      {{"--pairing-timeout", "0"},
       "bad --pairing-timeout value \"0\": want a whole number from 1 to 3600"},
      {{"--max-spectators", "1001"},
       "bad --max-spectators value \"1001\": want a whole number from 0 to 1000"},
      {{"--listen", "localhost:42069"}, "bad --listen value \"localhost:42069\""},
      {{"--listen", "127.0.0.1"}, "bad --listen value \"127.0.0.1\""},
      {{"--listen", "127.0.0.1:65536"}, "bad --listen value \"127.0.0.1:65536\""},
      {{"--listen", "127.0.0.1:"}, "bad --listen value \"127.0.0.1:\""},
      {{"--listen", "::1:42069"}, "bad --listen value \"::1:42069\""},
  };
  for (const Case& c : cases) {
    const support::Result<Options> parsed = ParseFlags(c.args);
    // These cases have no name, so the expected error tells which list was wrongly accepted.
    ASSERT_TRUE(parsed.error) << c.error;
    std::string want = c.error;
    if (want.starts_with("bad --listen")) want += bad_listen;
    EXPECT_EQ(parsed.error.Text(), want);
  }
}

}  // namespace
}  // namespace game_server
