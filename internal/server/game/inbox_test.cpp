/*
 * Checks that an inbox hands over what threads send in the order each sent it, on the loop's
 * thread while the loop runs and on request once it has stopped. One test drives the loop until
 * the last item is in; the other stops it first and drains by hand.
 */
#include "internal/server/game/inbox.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace game_server {
namespace {

TEST(Inbox, ItemsFromOtherThreadsAreTakenOnTheLoopInTheOrderEachSent) {
  constexpr int kSenders = 4;
  constexpr int kEach = 20000;  // more than the channel holds, so senders also wait for room
  asio::io_context io(1);
  std::vector<std::vector<int>> taken(kSenders);
  int total = 0;
  // io.run() below is called on this same thread, so this is where each item must be taken.
  const std::thread::id loop = std::this_thread::get_id();
  bool off_the_loop = false;
  Inbox<std::pair<int, int>> inbox(io, [&](std::pair<int, int> item) {
    off_the_loop |= std::this_thread::get_id() != loop;
    taken[static_cast<std::size_t>(item.first)].push_back(item.second);
    // The last of the 80000 items stops the loop, which lets io.run() return.
    if (++total == kSenders * kEach) io.stop();
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&inbox, s] {
      for (int i = 0; i < kEach; ++i) inbox.Send({s, i});
    });
  }
  io.run();
  for (std::thread& sender : senders) sender.join();
  EXPECT_FALSE(off_the_loop);
  for (int s = 0; s < kSenders; ++s) {
    ASSERT_EQ(taken[static_cast<std::size_t>(s)].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(taken[static_cast<std::size_t>(s)][i], i);
  }
}

// What came after the loop stopped is taken at once, in order, and only once.
TEST(Inbox, WhatCameAfterTheLoopStoppedIsTakenWhenAsked) {
  asio::io_context io(1);
  std::vector<int> taken;
  Inbox<int> inbox(io, [&](int item) { taken.push_back(item); });
  io.stop();
  std::thread sender([&inbox] {
    for (int i = 0; i < 3; ++i) inbox.Send(i);
  });
  sender.join();
  io.run();  // stopped: takes nothing
  EXPECT_TRUE(taken.empty());
  inbox.TakeWhatCame();
  // The second call finds the channel empty and adds nothing.
  inbox.TakeWhatCame();
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace game_server
