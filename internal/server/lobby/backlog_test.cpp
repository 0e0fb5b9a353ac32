#include "internal/server/lobby/backlog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"

namespace lobby_server {
namespace {

// Small enough that the tests can make a list need several messages with a few hundred names.
constexpr std::size_t kLimit = 1024;

// A room's presence and one client's backlog of it; what the client reads, as short texts:
// "+ann" and "-ann" for notices, "[ann bob]" for each list message, the chat as it is.
struct Lobby {
  void Join(const std::string& name) {
    players.Add(Id(name), name);
    backlog.Push(Message(lobby::ConnectData{name}, lobby::Connect), true);
  }
  // A departure that says more than who is present (of a player in a game, say) is no notice.
  void Leave(const std::string& name, bool notice = true) {
    // The list changes before the message is queued: a departure that is no notice settles an open
    // list inside Push, and that list must already lack the name.
    players.Remove(Id(name));
    backlog.Push(Message(lobby::DisconnectData{name}, lobby::Disconnect), notice);
  }
  void Chat(const std::string& text) {
    backlog.Push(Message(lobby::ChatData{"ann", text}, lobby::Chat), false);
  }
  // Writes up to `count` messages; returns what they said.
  std::vector<std::string> Write(std::size_t count = SIZE_MAX) {
    std::vector<std::string> read;
    for (; count > 0 && !backlog.Empty(); --count) {
      // Front gives a reference into the backlog, so the text is made before Pop may free the
      // message.
      read.push_back(Text(backlog.Front()));
      backlog.Pop();
    }
    return read;
  }

  // The same name gives the same id each time, which is how Leave finds what Join added.
  static ConnId Id(const std::string& name) { return std::hash<std::string>{}(name); }
  template <class Record>
  static std::shared_ptr<const std::string> Message(const Record& record, int type) {
    return std::make_shared<const std::string>(lobby::Marshal(record, type).value);
  }
  static std::string Text(const std::string& message) {
    // The first byte of a message is its type.
    switch (message.front()) {
      case lobby::Connect:
        return "+" + lobby::Unmarshal<lobby::ConnectData>(message).value.From;
      case lobby::Disconnect:
        return "-" + lobby::Unmarshal<lobby::DisconnectData>(message).value.From;
      case lobby::CurrentlyConnected: {
        std::string text = "[";
        for (const std::string& name :
             lobby::Unmarshal<lobby::CurrentlyConnectedData>(message).value.Players) {
          // The opening bracket is already there, so a space is due only once the text is longer
          // than that.
          text += (text.size() > 1 ? " " : "") + name;
        }
        return text + "]";
      }
      default:
        return lobby::Unmarshal<lobby::ChatData>(message).value.Message;
    }
  }

  PlayerList players{kLimit};
  Backlog backlog{players};
};

// p0, p1, ...: `count` names from `first` on.
std::vector<std::string> Names(int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) names.push_back("p" + std::to_string(i));
  return names;
}
// Must give the same form as Text does for a list message, as the two are compared as strings.
std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return "[" + text + "]";
}
std::vector<std::string> Notices(char sign, const std::vector<std::string>& names) {
  std::vector<std::string> notices;
  for (const std::string& name : names) notices.push_back(sign + name);
  return notices;
}
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(Backlog, NoticesGiveWayToTheListOnlyWhenTheyOutnumberIt) {
  // With a limit of 32 this is 33: the first notice, which always stays, and the 32 that may wait
  // behind it.
  const int kept = static_cast<int>(kNoticesBeforeList) + 1;  // the first and the most kept
  struct Case {
    std::string what;
    std::function<void(Lobby&)> steps;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"few notices are kept as they are",
       [](Lobby& t) {
         t.Join("ann");
         t.Chat("hi");
         t.Leave("ann");
       },
       {"+ann", "hi", "-ann"}},
      {"as many as may wait are kept",
       [&](Lobby& t) {
         for (const auto& name : Names(0, kept)) t.Join(name);
       },
       Notices('+', Names(0, kept))},
      {"one more, and the list stands for all but the first",
       [&](Lobby& t) {
         // These are 34 joins, p0 to p33. The last one tips the count, and p1 to p33 are taken out
         // again in favour of the list.
         for (const auto& name : Names(0, kept + 1)) t.Join(name);
       },
       {"+p0", List(Names(0, kept + 1))}},
      {"the list shows what comes after it until it is written",
       [&](Lobby& t) {
         for (const auto& name : Names(0, kept + 1)) t.Join(name);
         // Neither change adds an entry, because the open list is read only when the writing
         // starts: p3 is missing from it and zed is in it.
         t.Leave("p3");
         t.Join("zed");
       },
       {"+p0", List(Cat({Names(0, 3), Names(4, kept - 3), {"zed"}}))}},
      {"a chat behind the list settles it; what follows comes after the chat",
       [&](Lobby& t) {
         t.Chat("hi");
         for (const auto& name : Names(0, kept + 1)) t.Join(name);
         // The chat fixes the list while p3 is still present, so the departure after it has to be
         // told as a notice of its own.
         t.Chat("bye");
         t.Leave("p3");
       },
       {"hi", "+p0", List(Names(0, kept + 1)), "bye", "-p3"}},
      {"a departure that is no notice stays, and settles the list as a chat does",
       [&](Lobby& t) {
         for (const auto& name : Names(0, kept + 1)) t.Join(name);
         // The list is settled with p3 already gone, and the departure still follows it, since it
         // says more than who is present.
         t.Leave("p3", false);
         t.Join("zed");
       },
       {"+p0", List(Cat({Names(0, 3), Names(4, kept - 3)})), "-p3", "+zed"}},
      {"notices before a chat are never replaced",
       [&](Lobby& t) {
         for (const auto& name : Names(0, kept)) t.Join(name);
         // The chat sets the count back to zero, so zed is the first notice of a new run and not
         // the 34th of the old one.
         t.Chat("hi");
         t.Join("zed");
       },
       Cat({Notices('+', Names(0, kept)), {"hi", "+zed"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new room for each case, so that no notices or players carry over.
    Lobby t;
    c.steps(t);
    EXPECT_EQ(t.Write(), c.want);
  }
}

TEST(Backlog, AListBeingWrittenTakesNoMoreChangesAndNeverMeetsTheNext) {
  Lobby t;
  const int many = static_cast<int>(kNoticesBeforeList) + 2;
  for (const auto& name : Names(0, many)) t.Join(name);
  // Two writes empty the backlog: the notice that was kept, then the list, which fits in one
  // message for 34 names.
  EXPECT_EQ(t.Write(2), (std::vector<std::string>{"+p0", List(Names(0, many))}));
  // Written now; what happens next is told after it, and when it is many again, a notice
  // stands between the two lists.
  for (const auto& name : Names(many, many)) t.Join(name);
  // The second run of 34 starts with p34, which stays as a notice; the list behind it shows the
  // whole room, p0 to p67.
  EXPECT_EQ(t.Write(),
            (std::vector<std::string>{"+p" + std::to_string(many), List(Names(0, 2 * many))}));
}

TEST(Backlog, ALongListIsSplitAndCountsAsOneMessageOfNoBytesOfItsOwn) {
  // 400 names of 4 or 5 bytes need three messages of 1024 bytes.
  Lobby t;
  for (const auto& name : Names(0, 400)) t.Join(name);
  // The 34th join makes the list and the other 366 are absorbed, leaving two entries: the notice
  // for p0 and the list.
  EXPECT_EQ(t.backlog.Messages(), 2u);
  // Only p0's notice counts towards the bytes, however long the list grows.
  EXPECT_EQ(t.backlog.Bytes(), Lobby::Message(lobby::ConnectData{"p0"}, lobby::Connect)->size());
  const std::vector<std::string> read = t.Write();
  // The list is one entry but three messages to write, so four are read in all.
  ASSERT_EQ(read.size(), 1 + t.players.MessageCount());
  EXPECT_EQ(t.players.MessageCount(), 3u);
  EXPECT_EQ(t.backlog.Bytes(), 0u);
}

// Whatever comes in whatever order, the client knows at every chat who is present exactly as
// the room did when the chat was sent, and at the end who is present now; every chat arrives,
// in order, once.
TEST(Backlog, WhatTheClientKnowsIsWhatEveryNoticeWouldHaveToldIt) {
  Lobby t;
  Backlog& backlog = t.backlog;
  // The seed is fixed, so a failure comes back the same way on the next run.
  std::mt19937 random(11);
  std::set<std::string> present;
  std::map<std::string, std::set<std::string>> present_at_chat;
  std::vector<std::string> chats;
  std::set<std::string> known;
  bool in_list = false;
  std::vector<std::string> heard;
  const auto read = [&](std::size_t count) {
    for (; count > 0 && !backlog.Empty(); --count) {
      const std::string& message = backlog.Front();
      const bool list = message.front() == lobby::CurrentlyConnected;
      // Only the first message of a list starts from nothing; the following ones add to it. This
      // is right only because a notice or another message stands between two lists, and in_list is
      // kept across calls since a read may stop in the middle of one.
      if (list && !in_list) known.clear();
      in_list = list;
      if (list) {
        for (auto& name : lobby::Unmarshal<lobby::CurrentlyConnectedData>(message).value.Players) {
          known.insert(name);
        }
      } else if (message.front() == lobby::Connect) {
        known.insert(lobby::Unmarshal<lobby::ConnectData>(message).value.From);
      } else if (message.front() == lobby::Disconnect) {
        known.erase(lobby::Unmarshal<lobby::DisconnectData>(message).value.From);
      } else {
        const std::string text = lobby::Unmarshal<lobby::ChatData>(message).value.Message;
        // A chat is where the client's view must match: `known` is compared with the room as it
        // was when the chat was sent, not as it is now.
        EXPECT_EQ(known, present_at_chat[text]) << "at " << text;
        heard.push_back(text);
      }
      backlog.Pop();
    }
  };
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    const unsigned roll = random() % 100;
    // Out of 100 rolls 55 are joins, 30 departures, 3 chats and 12 reads. A room of fewer than
    // five always gets a join, so a departure has someone to pick.
    if (roll < 55 || present.size() < 5) {
      // Numbers are not used twice, so a name that left does not come back and hide a departure
      // the client missed.
      const std::string name = "n" + std::to_string(next++);
      present.insert(name);
      t.Join(name);
    } else if (roll < 85) {
      auto gone = present.begin();
      std::advance(gone, static_cast<long>(random() % present.size()));
      // Copied before the erase, which would leave a reference into the set dangling.
      const std::string name = *gone;
      present.erase(gone);
      // Of the rolls from 55 to 84 only the last is a departure that is no notice, so lists are
      // now and then settled by something other than a chat.
      t.Leave(name, /*notice=*/roll != 84);
    } else if (roll < 88) {
      const std::string text = "chat " + std::to_string(step);
      present_at_chat[text] = present;
      chats.push_back(text);
      t.Chat(text);
    } else {
      // The client reads in bursts, sometimes far behind.
      read(random() % (roll < 98 ? 8 : 200));
    }
  }
  // Drains what is left, so the final view can be compared with the room as it is now.
  read(SIZE_MAX);
  EXPECT_EQ(known, present);
  EXPECT_EQ(heard, chats);
  // Guards the test itself: had the room stayed small, the handling of lists in several parts
  // would not have been tried.
  EXPECT_GT(t.players.MessageCount(), 1u) << "lists long enough to be split";
}

// An open list first waits while notices still come into it: until a look finds none came
// since the one before, and kListLongest at the most. Other messages are ready at once.
TEST(Backlog, AnOpenListWaitsForTheRoomToSettleButNotPastItsLongest) {
  using Clock = Backlog::Clock;
  using std::chrono::milliseconds;
  struct Look {
    int joins;        // notices that come before the look
    int at_ms;        // when it looks
    int ready_at_ms;  // when the front may be written
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  const int quiet = static_cast<int>(kListQuiet.count());
  const int longest = static_cast<int>(milliseconds(kListLongest).count());
  const Case cases[] = {
      {"settles at the first quiet look", {{0, 0, quiet}, {0, quiet, quiet}}},
      {"waits while notices come",
       {{0, 0, quiet},
        {1, quiet, 2 * quiet},
        {1, 2 * quiet, 3 * quiet},
        {0, 3 * quiet, 3 * quiet}}},
      {"not past its longest",
       {{0, 0, quiet}, {1, longest - 1, longest - 1 + quiet}, {1, longest, longest}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lobby lobby;
    const std::vector<std::string> crowd = Names(0, static_cast<int>(kNoticesBeforeList) + 2);
    for (const std::string& name : crowd) lobby.Join(name);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(lobby.backlog.ReadyAt(start), start) << "the first notice is no list";
    ASSERT_EQ(lobby.Write(1), std::vector<std::string>{"+p0"});
    ASSERT_TRUE(lobby.backlog.OpenListFirst());
    int joined = 0;
    for (const Look& look : c.looks) {
      for (int i = 0; i < look.joins; ++i) lobby.Join("late" + std::to_string(joined++));
      EXPECT_EQ(lobby.backlog.ReadyAt(start + milliseconds(look.at_ms)),
                start + milliseconds(look.ready_at_ms))
          << "at " << look.at_ms << " ms";
    }
    // Once written, the next list waits afresh.
    lobby.Write();
    for (const std::string& name : crowd) lobby.Leave(name);
    lobby.Write(1);
    ASSERT_TRUE(lobby.backlog.OpenListFirst());
    const Clock::time_point later = start + kListLongest * 2;
    EXPECT_EQ(lobby.backlog.ReadyAt(later), later + kListQuiet);
  }
}

}  // namespace
}  // namespace lobby_server
