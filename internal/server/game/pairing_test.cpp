/*
 * Plays short scripts of events for one game, "g1", against a Pairing and compares each answer,
 * put into words, with the expected sentence. The step builders wrap one event each, with a call
 * to Arrived before it where a connection comes in. Described turns both kinds of answer into
 * text, so a case reads as a list of events and replies. The steps of a case share one Pairing, so
 * their order matters.
 */
#include "internal/server/game/pairing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace game_server {
namespace {

using Time = Pairing::Time;

// Counts from the clock's epoch, so At(5) prints as "waiting since 5" below.
Time At(int seconds) {
  return Time(std::chrono::seconds(seconds));
}

std::string Described(const Pairing::Joined& joined) {
  const std::string side(pong::NameOf(joined.side));
  switch (joined.kind) {
    case Pairing::Joined::kWaiting:
      return "waits as " + side;
    case Pairing::Joined::kRefused:
      return "refused: " + joined.refusal;
    case Pairing::Joined::kPaired:
      // Handled after the switch, where `waited` is read without a check; Join fills it for this
      // kind alone.
      break;
  }
  const Pairing::Waiter& waited = *joined.waited;
  return "plays " + side + " against " + waited.user_name + " (conn " +
         std::to_string(waited.conn) + ", " + std::string(pong::NameOf(waited.side)) +
         ", waiting since " +
         std::to_string(
             std::chrono::duration_cast<std::chrono::seconds>(waited.since.time_since_epoch())
                 .count()) +
         ")";
}

std::string Described(const std::optional<Vacated>& vacated) {
  if (!vacated) return "nothing to say";
  // The count is followed by "arrivals" even for one, so expected texts say "1 arrivals".
  std::string text =
      "vacated " + vacated->game_id + " after " + std::to_string(vacated->arrivals) + " arrivals";
  if (vacated->result) text += ", with the result";
  if (vacated->waiter) {
    text += ", the waiter on " + std::string(pong::NameOf(vacated->waiter->side));
    text += vacated->waiter->timed_out ? " timed out" : " gone";
  }
  return text;
}

// One event and what the pairing answers, in words.
struct Step {
  std::function<std::string(Pairing&)> act;
  std::string expected;
};

Step Join(Pairing::Conn conn, std::string name, std::optional<pong::Side> seat, int now,
          std::string expected) {
  // The arguments are captured by value since the step runs after this function has returned.
  return {[=](Pairing& pairing) {
            // Counted before joining, so a refused player counts too: two players and a refused
            // third make the 3 arrivals that End reports.
            pairing.Arrived("g1");
            return Described(pairing.Join(conn, "g1", name, seat, At(now)));
          },
          std::move(expected)};
}
Step Gone(Pairing::Conn conn, bool timed_out, std::string expected) {
  return {[=](Pairing& pairing) { return Described(pairing.Gone("g1", conn, timed_out)); },
          std::move(expected)};
}
Step End(std::string expected) {
  return {[](Pairing& pairing) {
            // Pairing reads nothing but the game id of a result, so the rest keeps its defaults.
            match::MatchResult result;
            result.game_id = "g1";
            return Described(pairing.Ended(result));
          },
          std::move(expected)};
}
Step Spectator(std::string expected) {
  return {[](Pairing& pairing) {
            // A spectator never joins: it is counted and then Settle is asked. With a player
            // waiting or a match running the answer is empty and the count stays for later.
            pairing.Arrived("g1");
            return Described(pairing.Settle("g1"));
          },
          std::move(expected)};
}
Step Forget(std::string expected) {
  return {[](Pairing& pairing) {
            // Forget returns nothing, so Settle is called after it to show that the place is free
            // and the forgotten waiter's arrival is still counted.
            pairing.Forget("g1");
            return Described(pairing.Settle("g1"));
          },
          std::move(expected)};
}

TEST(Pairing, SeatsTwoPlayersPerGameAndSaysWhenItHoldsNothingMore) {
  const std::string two = "refused: this game has two players already";
  // In the case where only the waiter can go, connection 2 is not the one waiting, and connection
  // 1 is already playing when its turn comes, so both calls find no match in waiting_.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the first waits as Player1, the second plays Player2",
       {Join(1, "ann", {}, 5, "waits as Player1"),
        Join(2, "bob", {}, 7, "plays Player2 against ann (conn 1, Player1, waiting since 5)")}},
      {"the seats the lobby announced, whoever comes first",
       {Join(1, "bob", pong::Side::Player2, 5, "waits as Player2"),
        Join(2, "ann", pong::Side::Player1, 6,
             "plays Player1 against bob (conn 1, Player2, waiting since 5)")}},
      {"a third player while the match runs",
       {Join(1, "ann", {}, 0, "waits as Player1"),
        Join(2, "bob", {}, 0, "plays Player2 against ann (conn 1, Player1, waiting since 0)"),
        Join(3, "eve", {}, 0, two)}},
      {"after the match, the game is free again and told once with its arrivals",
       {Join(1, "ann", {}, 0, "waits as Player1"),
        Join(2, "bob", {}, 0, "plays Player2 against ann (conn 1, Player1, waiting since 0)"),
        Join(3, "eve", {}, 0, two), End("vacated g1 after 3 arrivals, with the result"),
        Join(4, "ann", {}, 9, "waits as Player1")}},
      {"a waiter who goes is told with its seat, and the next one waits",
       {Join(1, "ann", pong::Side::Player2, 0, "waits as Player2"),
        Gone(1, false, "vacated g1 after 1 arrivals, the waiter on Player2 gone"),
        Join(2, "bob", {}, 3, "waits as Player1")}},
      {"a waiter nobody came for",
       {Join(1, "ann", {}, 0, "waits as Player1"),
        Gone(1, true, "vacated g1 after 1 arrivals, the waiter on Player1 timed out")}},
      {"only the waiter itself can go",
       {Join(1, "ann", {}, 0, "waits as Player1"), Gone(2, false, "nothing to say"),
        Join(3, "bob", {}, 0, "plays Player2 against ann (conn 1, Player1, waiting since 0)"),
        Gone(1, false, "nothing to say")}},
      {"a refused spectator of a game nobody holds is told once",
       {Spectator("vacated g1 after 1 arrivals"),
        {[](Pairing& pairing) { return Described(pairing.Settle("g1")); }, "nothing to say"}}},
      {"a spectator of a held game says nothing",
       {Join(1, "ann", {}, 0, "waits as Player1"), Spectator("nothing to say")}},
      {"a waiter forgotten leaves its place to the next",
       {Join(1, "ann", {}, 0, "waits as Player1"), Forget("vacated g1 after 1 arrivals"),
        Join(2, "bob", {}, 4, "waits as Player1")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh one for each case, so no waiter or count carries over.
    Pairing pairing;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(c.steps[i].act(pairing), c.steps[i].expected) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace game_server
