/*
 * Pins down the encoded form of a NetworkResult, the checks a result must pass before a host
 * applies it, and the rules for network names. AnnBeatBob gives one sound result, which the round
 * trip encodes and decodes whole and the refusal table spoils in one way at a time. The tests call
 * plain functions and need no database or stream.
 */
#include "internal/store/network_result.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace store {
namespace {

// Passes the checks when alpha is the sender: alpha ran the match, Player1 is alpha's own, and
// rated 1 goes with a winner. A change here also changes the encoded text expected below.
NetworkResult AnnBeatBob() {
  return {.id = "alpha-1",
          .host = "alpha",
          .game_id = "g1",
          .player1 = {"ann@alpha", 5},
          .player2 = {"bob@tilde", 3},
          .started_ms = 1'700'000'000'000,
          .ended_ms = 1'700'000'060'000,
          .winner = 1,
          .ending = "points",
          .ticks = 1800,
          .rated = 1};
}

TEST(NetworkResult, EncodesAndDecodesToTheSame) {
  const std::string bytes = EncodeResult(AnnBeatBob());
  // Held to the letter: the field names, their order and numbers without quotes are what another
  // host has to decode.
  EXPECT_EQ(bytes,
            R"({"id":"alpha-1","host":"alpha","game_id":"g1","player1":{"name":"ann@alpha",)"
            R"("score":5},"player2":{"name":"bob@tilde","score":3},"started_ms":1700000000000,)"
            R"("ended_ms":1700000060000,"winner":1,"ending":"points","ticks":1800,"rated":1})");
  const support::Result<NetworkResult> back = DecodeResult(bytes);
  ASSERT_FALSE(back.error) << back.error.Text();
  EXPECT_EQ(back.value, AnnBeatBob());
}

TEST(NetworkResult, BytesThatAreNoResultFailToDecode) {
  EXPECT_TRUE(DecodeResult("{not json").error);
  EXPECT_TRUE(DecodeResult(R"({"winner":"one"})").error);
  // 2049 bytes, one more than kMaxResultBytes.
  EXPECT_TRUE(DecodeResult(std::string(kMaxResultBytes + 1, ' ')).error);
}

TEST(NetworkResult, AResultIsRefusedUnlessItsSenderRanTheMatch) {
  const struct {
    const char* what;
    // Edits a copy of the sound result, so what it changes is the reason for the refusal.
    std::function<void(NetworkResult&)> change;
    const char* sender;
    // Compared as exact text; empty means the result may be applied.
    const char* problem;
  } cases[] = {
      {"sound", [](NetworkResult&) {}, "alpha", ""},
      {"sent by another host", [](NetworkResult&) {}, "tilde",
       "the result names another host than its sender"},
      {"claims another host", [](NetworkResult& r) { r.host = "tilde"; }, "alpha",
       "the result names another host than its sender"},
      {"between two other hosts' players", [](NetworkResult& r) { r.player1.name = "carl@gamma"; },
       "alpha", "a match the sender did not run"},
      {"its own player second", [](NetworkResult& r) { std::swap(r.player1.name, r.player2.name); },
       "alpha", "a match the sender did not run"},
      {"no id", [](NetworkResult& r) { r.id.clear(); }, "alpha", "no result id"},
      {"no game", [](NetworkResult& r) { r.game_id.clear(); }, "alpha", "no game id"},
      {"a name without host", [](NetworkResult& r) { r.player2.name = "bob"; }, "alpha",
       "a player's name is no name@host"},
      {"a name too long",
       [](NetworkResult& r) { r.player2.name = std::string(33, 'b') + "@tilde"; }, "alpha",
       "a player's name is no name@host"},
      {"a name passed off as another host's",
       [](NetworkResult& r) { r.player2.name = "bob@tilde@gamma"; }, "alpha",
       "a player's name is no name@host"},
      {"a name with a control byte", [](NetworkResult& r) { r.player2.name = "b\x1b[2Jb@tilde"; },
       "alpha", "a player's name is no name@host"},
      {"a host that is none", [](NetworkResult& r) { r.player2.name = "bob@Tilde"; }, "alpha",
       "a player's host is no host"},
      {"itself", [](NetworkResult& r) { r.player2.name = "ann@alpha"; }, "alpha",
       "a match of a player with itself"},
      {"a score past the points", [](NetworkResult& r) { r.player1.score = 1001; }, "alpha",
       "a score is out of range"},
      {"a third side", [](NetworkResult& r) { r.winner = 3; }, "alpha", "no such winner"},
      {"an ending unknown", [](NetworkResult& r) { r.ending = "magic"; }, "alpha",
       "no such ending"},
      {"rated with no winner",
       [](NetworkResult& r) {
         // rated stays 1 from the sound result, so the match claims to move ratings with nobody to
         // gain the points.
         r.winner = 0;
         r.ending = "timeout";
       },
       "alpha", "no such rating"},
      {"ended before it started", [](NetworkResult& r) { r.ended_ms = r.started_ms - 1; }, "alpha",
       "times out of order"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's change out of the next.
    NetworkResult result = AnnBeatBob();
    c.change(result);
    EXPECT_EQ(ResultProblem(result, c.sender), c.problem) << c.what;
  }
}

TEST(NetworkResult, HostNamesAndHowAHostShowsNames) {
  // One letter or digit is enough, a hyphen may stand inside, and the longest name here has 20
  // characters.
  for (const char* good : {"a", "tilde", "host-2", "0", "abcdefghijklmnopqrst"}) {
    EXPECT_TRUE(IsHostName(good)) << good;
  }
  // Refused in turn: empty, a leading hyphen, a capital, a dot, a space, 21 characters and an @.
  for (const char* bad : {"", "-x", "Tilde", "a.b", "a b", "abcdefghijklmnopqrstu", "a@b"}) {
    EXPECT_FALSE(IsHostName(bad)) << bad;
  }
  EXPECT_EQ(NetworkName("ann", "alpha"), "ann@alpha");
  EXPECT_EQ(LocalName("ann@alpha", "alpha"), "ann");
  EXPECT_EQ(LocalName("bob@tilde", "alpha"), "bob@tilde");
  EXPECT_EQ(HostOf("bob@tilde"), "tilde");
  // Without an @ there is no host part, so the answer is empty, not the whole name.
  EXPECT_EQ(HostOf("bob"), "");
}

}  // namespace
}  // namespace store
