#include "internal/board/presence.hpp"

#include <gtest/gtest.h>

namespace board {
namespace {

using Entry = Presence::Entry;

TEST(Presence, KeepsWhoIsHereAndWhoPlays) {
  Presence p;
  p.Present({"bob", "ann"});
  p.Present({"cy"});  // a second part of the list adds to the first
  p.Connected("dee");
  p.Disconnected("cy");
  p.Disconnected("nobody");
  EXPECT_EQ(p.Entries(), (std::vector<Entry>{{"ann", false}, {"bob", false}, {"dee", false}}));

  p.InGame("ann");
  p.InGame("bob");
  p.Present({"ann", "bob", "dee"});  // a later list does not undo the match
  EXPECT_EQ(p.Entries(), (std::vector<Entry>{{"ann", true}, {"bob", true}, {"dee", false}}));

  p.Back("bob");
  p.Back("nobody");  // news of someone not here adds nobody
  EXPECT_EQ(p.Entries(), (std::vector<Entry>{{"ann", true}, {"bob", false}, {"dee", false}}));
  p.InGame("bob");
  p.NoneInGame();  // the list of who plays now starts afresh
  p.InGame("dee");
  EXPECT_EQ(p.Entries(), (std::vector<Entry>{{"ann", false}, {"bob", false}, {"dee", true}}));

  p.Connected("dee");  // joined again: no longer in a game
  p.Disconnected("bob");
  EXPECT_EQ(p.Entries(), (std::vector<Entry>{{"ann", false}, {"dee", false}}));
}

TEST(Presence, ALaterListSaysWhoIsHereNowAndKeepsWhoPlays) {
  Presence p;
  p.Present({"ann", "bob"});
  p.Present({"cy"});
  p.InGame("bob");
  p.Connected("dee");
  // In place of what the lobby did not send one by one: ann left, eve came, bob still plays.
  p.Present({"bob", "cy"});
  p.Present({"dee", "eve"});
  EXPECT_EQ(p.Entries(),
            (std::vector<Entry>{{"bob", true}, {"cy", false}, {"dee", false}, {"eve", false}}));
  p.Disconnected("cy");
  p.Present({"bob"});  // a list after other news starts afresh again
  EXPECT_EQ(p.Entries(), (std::vector<Entry>{{"bob", true}}));
}

TEST(ParseAnnouncement, ReadsOnlyTheLobbysOwnLine) {
  struct Case {
    const char* from;
    const char* message;
    std::optional<Announcement> want;
  };
  const Case cases[] = {
      {"lobby", "ann vs bob started: /watch 3fa2", Announcement{"ann", "bob", "3fa2"}},
      {"lobby", "a.b vs c-d started: /watch x-1", Announcement{"a.b", "c-d", "x-1"}},
      {"ann", "ann vs bob started: /watch 3fa2", std::nullopt},
      {"lobby", "ann vs bob started: /watch ", std::nullopt},
      {"lobby", " vs bob started: /watch 1", std::nullopt},
      {"lobby", "ann vs  started: /watch 1", std::nullopt},
      {"lobby", "ann vs bob started: /watch 1 2", std::nullopt},
      {"lobby", "hello", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAnnouncement(c.from, c.message), c.want) << c.from << ": " << c.message;
  }
}

}  // namespace
}  // namespace board
