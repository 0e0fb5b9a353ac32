/*
 * Runs AnnouncedGames through short scripts and then fills it to its bound. A script is a list of
 * steps, made by Do for a change to the table and by Admit for a request with its expected answer.
 * The steps of a case run in order on one table, so each depends on what the earlier ones left
 * there.
 */
#include "internal/server/game/announced_games.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_server {
namespace {

server_link::Announcement Game(std::string id, std::string player1, std::string player2) {
  // Both seats are left without an owner, so any account, or none, may take them by name.
  return {std::move(id), {server_link::Seat{std::move(player1), {}}, {std::move(player2), {}}}};
}

// One step on the table and what it should answer: a seat, a refusal's text, or nothing to
// check.
struct Step {
  // An empty function marks the step as a request to Admit, which is how the loop below tells the
  // two kinds apart.
  std::function<void(AnnouncedGames&)> act;  // set for a step that changes the table
  std::string game_id;                       // else: Admit(game_id, name)
  std::string name;
  std::string expected;  // "Player1", "Player2" or the refusal
  support::Owner peer;   // the account of the connection that asks
};

Step Do(std::function<void(AnnouncedGames&)> act) {
  return {std::move(act), "", "", "", std::nullopt};
}
Step Admit(std::string game_id, std::string name, std::string expected,
           support::Owner peer = std::nullopt) {
  return {nullptr, std::move(game_id), std::move(name), std::move(expected), peer};
}

TEST(AnnouncedGames, SeatsOnlyTheAnnouncedNamesEachOnItsSeatAndOnce) {
  const auto announce = [](std::string id, std::string a, std::string b, std::uint64_t round = 1) {
    // Captures by value, because the step runs long after this call and its arguments are gone.
    return Do([=](AnnouncedGames& games) { EXPECT_TRUE(games.Announce(Game(id, a, b), round)); });
  };
  const std::string unknown = "no game with that id was agreed in the lobby";
  // ann's name is account 1000's; bob is a guest.
  const auto owned = [](std::uint64_t round = 1) {
    // Only ann's seat has an owner, 1000, so account 1001 is refused there but may still sit down
    // as bob.
    return Do([=](AnnouncedGames& games) {
      EXPECT_TRUE(games.Announce({"g1", {server_link::Seat{"ann", 1000}, {"bob", {}}}}, round));
    });
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"each on its own seat, whoever comes first",
       {announce("g1", "ann", "bob"), Admit("g1", "bob", "Player2"),
        Admit("g1", "ann", "Player1")}},
      {"an unknown id", {announce("g1", "ann", "bob"), Admit("g2", "ann", unknown)}},
      {"a name not in the game",
       {announce("g1", "ann", "bob"), Admit("g1", "eve", "eve is not a player of this game")}},
      {"names are exact",
       {announce("g1", "ann", "bob"), Admit("g1", "Ann", "Ann is not a player of this game")}},
      {"a name once",
       {announce("g1", "ann", "bob"), Admit("g1", "ann", "Player1"),
        Admit("g1", "ann", "ann is in this game already")}},
      {"a seat left before the match is free again",
       {announce("g1", "ann", "bob"), Admit("g1", "ann", "Player1"),
        Do([](AnnouncedGames& games) { games.Unseat("g1", pong::Side::Player1); }),
        Admit("g1", "ann", "Player1")}},
      {"a game over seats nobody more",
       {announce("g1", "ann", "bob"), Do([](AnnouncedGames& games) { games.Forget("g1"); }),
        Admit("g1", "ann", unknown)}},
      {"a void game seats nobody more",
       {announce("g1", "ann", "bob"), Do([](AnnouncedGames& games) { games.Void("g1"); }),
        Admit("g1", "ann", unknown),
        Do([](AnnouncedGames& games) { EXPECT_EQ(games.Find("g1"), nullptr); })}},
      {"a void game that has a player keeps its seats for the record until it is over",
       {owned(), Admit("g1", "ann", "Player1", 1000),
        Do([](AnnouncedGames& games) { games.Void("g1"); }), Admit("g1", "bob", unknown),
        Do([](AnnouncedGames& games) {
          // A failed ASSERT returns from this lambda alone, which is enough to keep the next line
          // from following a null pointer.
          ASSERT_NE(games.Find("g1"), nullptr);
          EXPECT_EQ(games.Find("g1")->seats[0].owner_uid, 1000u);
          // Unlike Void, Forget drops the game although ann's seat is still taken.
          games.Forget("g1");
          EXPECT_EQ(games.Find("g1"), nullptr);
        })}},
      {"announced again with the same names, the seated stay seated",
       {announce("g1", "ann", "bob"), Admit("g1", "ann", "Player1"), announce("g1", "ann", "bob"),
        Admit("g1", "ann", "ann is in this game already")}},
      {"an owned name's seat is its account's alone",
       {owned(), Admit("g1", "ann", "the name ann belongs to another account on this host", 1001),
        Admit("g1", "ann", "the name ann belongs to another account on this host"),
        Admit("g1", "ann", "Player1", 1000)}},
      {"a guest's seat is anyone's who names it", {owned(), Admit("g1", "bob", "Player2", 1001)}},
      {"a resync forgets what it did not hear, unless someone sits on it",
       {announce("g1", "ann", "bob"), announce("g2", "cat", "dan"), announce("g3", "eve", "fay"),
        Admit("g2", "cat", "Player1"), announce("g3", "eve", "fay", 2),
        Do([](AnnouncedGames& games) {
          // g1 was last heard in round 1 and nobody sits on it, so it goes. g2 is as old, but cat
          // sits on it, and g3 was heard again in round 2: two games are left.
          games.ForgetUnheard(2);
          EXPECT_EQ(games.Size(), 2u);
        }),
        Admit("g1", "ann", unknown), Admit("g2", "dan", "Player2"), Admit("g3", "fay", "Player2")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table for each case, so that ids such as g1 can be used again without seats left
    // over from the case before.
    AnnouncedGames games;
    for (const Step& step : c.steps) {
      // A step that acts makes its own checks, if it has any; its other fields are empty and must
      // not reach Admit.
      if (step.act) {
        step.act(games);
        continue;
      }
      const support::Result<pong::Side> seat = games.Admit(step.game_id, step.name, step.peer);
      // Seats and refusals are compared as one text: the error's when there is one, else the name
      // of the side.
      EXPECT_EQ(seat.error ? seat.error.Text() : std::string(pong::NameOf(seat.value)),
                step.expected)
          << step.game_id << " " << step.name;
    }
  }
}

TEST(AnnouncedGames, IsBounded) {
  AnnouncedGames games;
  // Fills the table with 131072 games, g0 to g131071. The names may repeat, as only the id tells
  // games apart.
  for (std::size_t i = 0; i < AnnouncedGames::kMaxGames; ++i) {
    ASSERT_TRUE(games.Announce(Game("g" + std::to_string(i), "ann", "bob"), 1));
  }
  // The table is full, so a new id is turned away.
  EXPECT_FALSE(games.Announce(Game("one more", "ann", "bob"), 1));
  EXPECT_TRUE(games.Announce(Game("g0", "ann", "bob"), 2)) << "a known game is refreshed";
  // Frees one place, which the id refused above then takes, so the size is back at the bound.
  games.Forget("g1");
  EXPECT_TRUE(games.Announce(Game("one more", "ann", "bob"), 1));
  EXPECT_EQ(games.Size(), AnnouncedGames::kMaxGames);
}

}  // namespace
}  // namespace game_server
