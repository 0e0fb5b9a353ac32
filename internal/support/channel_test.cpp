/*
 * Checks the queue in both modes: as a rendezvous, where a second thread must take part for a send
 * to succeed, and buffered, where one thread can work both ends.
 */
#include "internal/support/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace support {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, RendezvousSendWaitsForTheReceiver) {
  Channel<int> ch(0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    ch.Send(7);
    sent = true;
  });
  // Gives the sender time to reach Send; a slow start cannot fail the check, as `sent` is then
  // still false.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent) << "a rendezvous send must not return before the item is taken";
  EXPECT_EQ(ch.Take(), 7);
  // Take can return before the sender has stored `sent`, so the flag is read after the join.
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(ChannelTest, TryTakeNeverWaits) {
  Channel<int> ch(0);
  EXPECT_EQ(ch.TryTake(), std::nullopt);
  // The item may not be queued yet when the loop starts, so it polls until one appears.
  std::thread sender([&] { ch.Send(3); });
  std::optional<int> got;
  while (!(got = ch.TryTake())) std::this_thread::yield();
  EXPECT_EQ(*got, 3);
  sender.join();
}

TEST(ChannelTest, BufferedChannelKeepsOrderAndBlocksWhenFull) {
  Channel<int> ch(2);
  ch.Send(1);
  ch.Send(2);
  EXPECT_FALSE(ch.SendFor(3, 20ms)) << "no room: the item is dropped";
  EXPECT_EQ(ch.Take(), 1);
  EXPECT_EQ(ch.Take(), 2);
  EXPECT_EQ(ch.TryTake(), std::nullopt);
}

TEST(ChannelTest, TimedSendOnRendezvousWithdrawsTheItem) {
  Channel<int> ch(0);
  EXPECT_FALSE(ch.SendFor(9, 20ms));
  EXPECT_EQ(ch.TryTake(), std::nullopt) << "a withdrawn item must not be delivered later";
}

TEST(ChannelTest, TimedSendSucceedsWhenTaken) {
  Channel<int> ch(0);
  std::thread receiver([&] { EXPECT_EQ(ch.Take(), 5); });
  EXPECT_TRUE(ch.SendFor(5, 2s));
  receiver.join();
}

TEST(ChannelTest, TakeForGivesUp) {
  Channel<int> ch(1);
  EXPECT_EQ(ch.TakeFor(10ms), std::nullopt);
  ch.Send(4);
  EXPECT_EQ(ch.TakeFor(10ms), 4);
}

TEST(ChannelTest, ManySendersAllDelivered) {
  Channel<int> ch(0);
  std::vector<std::thread> senders;
  for (int i = 0; i < 8; ++i) senders.emplace_back([&ch, i] { ch.Send(i); });
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += ch.Take();
  for (auto& t : senders) t.join();
  // The order of arrival is not fixed, so the sum is compared: 0 + 1 + ... + 7 = 28.
  EXPECT_EQ(sum, 28);
}

}  // namespace
}  // namespace support
