/*
 * Feeds hand-made news to a RemoteHosts and checks what comes back to apply and what it asks for.
 * The fixture's Take passes its own now_ as the time, so time stands still until a test moves it,
 * and silence and spacing are tested without waiting. The news comes from one host unless a test
 * renames it; sequence, kind, player and run are varied to set up a gap, a restart or a silence.
 */
#include "internal/server/lobby/remote_hosts.hpp"

#include <gtest/gtest.h>

namespace lobby_server {
namespace {

using Clock = RemoteHosts::Clock;

News From(std::string kind, std::int64_t seq, std::string player = "bob",
          std::string epoch = "e1") {
  News news;
  news.host = "tilde";
  news.epoch = std::move(epoch);
  news.seq = seq;
  news.kind = std::move(kind);
  news.from = std::move(player);
  return news;
}

// "joined bob", "chat bob" ... of what is to be applied.
std::vector<std::string> Applied(const RemoteHosts::Outcome& outcome) {
  std::vector<std::string> lines;
  for (const News& news : outcome.apply) lines.push_back(news.kind + " " + news.from);
  return lines;
}

class RemoteHostsTest : public ::testing::Test {
 protected:
  RemoteHosts::Outcome Take(News news) { return hosts_.Take(std::move(news), now_); }

  RemoteHosts hosts_{"sdf"};
  // An hour past the clock's zero, so that now_ differs from a Host's default heard time.
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
};

TEST_F(RemoteHostsTest, AppliesEachOnceInOrderAndAsksAgainForAGap) {
  EXPECT_EQ(Applied(Take(From("joined", 1))), std::vector<std::string>{"joined bob"});
  EXPECT_TRUE(Applied(Take(From("joined", 1))).empty());  // again: had it
  // Sequence 2 is missing, so 3 is held back and the want names 2, the first not yet applied.
  const RemoteHosts::Outcome ahead = Take(From("chat", 3));
  EXPECT_TRUE(ahead.apply.empty());
  ASSERT_TRUE(ahead.want);
  EXPECT_EQ(ahead.want->to, "tilde");
  EXPECT_EQ(ahead.want->seq, 2);
  EXPECT_EQ(Applied(Take(From("chat", 2, "ann"))),
            (std::vector<std::string>{"chat ann", "chat bob"}));
  // A beat that says more was sent asks for it.
  const RemoteHosts::Outcome beat = Take(From("beat", 5));
  // The last applied is 3, so the want starts at 4. now_ has not moved since the first want, so
  // closing a gap must also lift kWantSpacing.
  ASSERT_TRUE(beat.want);
  EXPECT_EQ(beat.want->seq, 4);
}

TEST_F(RemoteHostsTest, PresenceIsStateWithoutDuplicatesOrGhosts) {
  Take(From("joined", 1));
  EXPECT_TRUE(Applied(Take(From("joined", 2))).empty());  // present already
  EXPECT_TRUE(Applied(Take(From("back", 3))).empty());    // was not playing
  EXPECT_EQ(Applied(Take(From("left", 4))), std::vector<std::string>{"left bob"});
  EXPECT_TRUE(Applied(Take(From("left", 5))).empty());
  EXPECT_TRUE(Applied(Take(From("playing", 6))).empty());  // nobody to play
  EXPECT_EQ(hosts_.PlayerCount(), 0u);
}

TEST_F(RemoteHostsTest, AHostHeardMidStreamIsAskedForASnapshotWhichSaysWhoIsThere) {
  const RemoteHosts::Outcome first = Take(From("chat", 7));
  ASSERT_TRUE(first.want);
  EXPECT_EQ(first.want->seq, 0);
  News snapshot = From("snapshot", 6, "");
  snapshot.names = {"ann", "bob"};
  snapshot.playing = {"bob", "nobody"};
  // nobody is not among the names, so it gets no playing line; chat 7, held since before the
  // snapshot at 6, comes last.
  EXPECT_EQ(Applied(Take(snapshot)),
            (std::vector<std::string>{"joined ann", "joined bob", "playing bob", "chat bob"}));
  // A newer snapshot tells only what changed.
  snapshot.seq = 9;
  snapshot.names = {"bob", "carl"};
  snapshot.playing = {};
  EXPECT_EQ(Applied(Take(snapshot)),
            (std::vector<std::string>{"left ann", "joined carl", "back bob"}));
}

TEST_F(RemoteHostsTest, ANewRunOrASilenceEndsTheHostsPlayers) {
  Take(From("joined", 1, "ann"));
  Take(From("joined", 2, "bob"));
  // The lobby restarted: its players are gone, and the new run starts from its beginning.
  EXPECT_EQ(Applied(Take(From("joined", 1, "carl", "e2"))),
            (std::vector<std::string>{"left ann", "left bob", "joined carl"}));
  // Silence of exactly 5 s is still believed; one millisecond more is not.
  now_ += kHostTimeout;
  EXPECT_TRUE(hosts_.Expire(now_).empty());
  now_ += std::chrono::milliseconds(1);
  const std::vector<News> gone = hosts_.Expire(now_);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].kind + " " + gone[0].from + "@" + gone[0].host, "left carl@tilde");
  // Heard again: asked for who is there, not taken on from where it was.
  const RemoteHosts::Outcome back = Take(From("beat", 4, "", "e2"));
  // Had run e2 been remembered at sequence 1, the want would start at 2.
  ASSERT_TRUE(back.want);
  EXPECT_EQ(back.want->seq, 0);
}

TEST_F(RemoteHostsTest, WantsAreSpacedAndOwnNewsIsIgnored) {
  EXPECT_TRUE(Take(From("chat", 5)).want);
  EXPECT_FALSE(Take(From("chat", 6)).want);
  // The 500 ms since the first want are just up, and that is enough.
  now_ += kWantSpacing;
  EXPECT_TRUE(Take(From("chat", 7)).want);
  News own = From("joined", 1);
  own.host = "sdf";
  EXPECT_TRUE(Take(own).apply.empty());
}

}  // namespace
}  // namespace lobby_server
