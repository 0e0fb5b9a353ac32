/*
 * Checks PlayerList against what its messages decode to, never against its internals. Decoded
 * turns the current list into the names of each message and checks type, size and form on the way.
 * The first test follows short scripts of joins and departures to an exact split at a tiny limit.
 * The second runs thousands of random changes beside a plain vector of who is present and compares
 * the two.
 */
#include "internal/server/lobby/player_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"

namespace lobby_server {
namespace {

using Names = std::vector<std::vector<std::string>>;  // the names of each message

// The names of each message, checking that each is a well-formed list within `limit` bytes.
Names Decoded(const PlayerList& list, std::size_t limit) {
  Names names;
  for (const auto& message : *list.Current()) {
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function must return
    // the names.
    EXPECT_LE(message->size(), limit);
    EXPECT_EQ(message->front(), lobby::CurrentlyConnected);
    const auto record = lobby::Unmarshal<lobby::CurrentlyConnectedData>(*message);
    EXPECT_FALSE(record.error) << *message;
    names.push_back(record.value.Players);
  }
  return names;
}

TEST(PlayerList, SplitsAtTheLimitAndJoinsNeighboursThatFitAgain) {
  // 30 bytes: the 15 of an empty list hold two three-letter names, `"ann","bob"`, not three.
  constexpr std::size_t kLimit = 30;
  struct Case {
    std::string steps;  // +name joins, -name leaves
    Names want;
  };
  const std::vector<Case> cases = {
      {"", {{}}},
      {"+ann", {{"ann"}}},
      {"+ann +bob +cat", {{"ann", "bob"}, {"cat"}}},
      {"+ann +bob +cat +dan +eve", {{"ann", "bob"}, {"cat", "dan"}, {"eve"}}},
      {"+ann +bob +cat -bob", {{"ann", "cat"}}},
      {"+ann +bob +cat -ann", {{"bob", "cat"}}},
      {"+ann +bob +cat -cat", {{"ann", "bob"}}},
      {"+ann +bob +cat -ann -bob -cat", {{}}},
      {"+ann +bob +cat +dan +eve -cat", {{"ann", "bob"}, {"dan", "eve"}}},
      {"+ann +bob +cat +dan +eve -cat -dan", {{"ann", "bob"}, {"eve"}}},
      {"+ann +bob +cat +dan +eve -bob -dan", {{"ann"}, {"cat", "eve"}}},
      {"+ann +bob -ann +cat", {{"bob", "cat"}}},
      {"+ann -zed", {{"ann"}}},
      // Escapes count: "<" is \u003c inside the message.
      {"+a<b +cat", {{"a<b"}, {"cat"}}},
      {"+ab +cd +ef", {{"ab", "cd", "ef"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    PlayerList list(kLimit);
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      const std::string name = step.substr(1);
      // Hashing the name gives a later "-ann" the id that "+ann" used, and gives "-zed" one that
      // never joined.
      const ConnId id = std::hash<std::string>{}(name);
      if (step[0] == '+') {
        list.Add(id, name);
      } else {
        list.Remove(id);
      }
    }
    EXPECT_EQ(Decoded(list, kLimit), c.want);
    EXPECT_EQ(list.MessageCount(), c.want.size());
  }
}

TEST(PlayerList, AnyRunOfChangesListsEveryoneInOrderOfJoiningInFewMessages) {
  constexpr std::size_t kLimit = 1024;
  std::mt19937 random(7);
  PlayerList list(kLimit);
  std::vector<std::pair<ConnId, std::string>> present;
  ConnId next = 1;
  for (int step = 0; step < 3000; ++step) {
    // Two joins for each departure on average, so the list grows to many messages while departures
    // strike anywhere in it.
    if (present.empty() || random() % 3 != 0) {
      const std::string name = "p" + std::to_string(next) + std::string(random() % 20, 'x');
      list.Add(next, name);
      present.emplace_back(next++, name);
    } else {
      const auto gone = present.begin() + static_cast<long>(random() % present.size());
      list.Remove(gone->first);
      present.erase(gone);
    }
    if (step % 50 != 0) continue;
    const auto before = list.Current();
    // Compares pointers; `before` keeps the old object alive, so a rebuilt list could not reuse
    // its address and pass.
    EXPECT_EQ(list.Current(), before) << "unchanged, the list is the same object";
    std::vector<std::string> names;
    std::size_t bytes = 0;
    for (const auto& part : Decoded(list, kLimit))
      names.insert(names.end(), part.begin(), part.end());
    // Whole messages are counted: 3000 bytes in all allow 2 * (2 + 1) = 6 messages.
    for (const auto& message : *before) bytes += message->size();
    std::vector<std::string> want;
    for (const auto& [id, name] : present) want.push_back(name);
    ASSERT_EQ(names, want) << "at step " << step;
    // No two neighbours would fit into one message, so at most about twice the fewest.
    EXPECT_LE(list.MessageCount(), 2 * (bytes / kLimit + 1)) << "at step " << step;
  }
}

}  // namespace
}  // namespace lobby_server
