/*
 * Drives a lobby room directly, with no socket or database, and compares the effects that its
 * calls return. A message goes in as a type byte and JSON; Settled answers any name claim among
 * the effects from an in-memory record, and SentOf, Closed, LinkNotices and Order reduce the rest
 * to plain values. Game ids and the time come from lambdas handed to the room, so a test can state
 * exact ids and deadlines. A player is present only after its name claim is settled, and a game
 * needs an invite, an accept and a start, in that order and from the right connections. Several
 * tests run a table of cases against one room, so earlier cases set the scene for later ones
 * unless the loop closes its players.
 */
#include "internal/server/lobby/room.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"

namespace lobby_server {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Sent = std::pair<ConnId, std::string>;  // recipient, whole message

// The refusals state the limits they enforce.
const std::string kChatTooFast =
    "you are sending too fast: at most 20 chats at once, then 5 a second";
// Two of these limits are pinned by number in
// ChatAndInvitationsAreRefusedPastTheirRateAndComeBackWithTime: its burst and per_second columns
// must agree with the figures in the texts, 20 and 5 for chats, 10 and 2 for invitations.
const std::string kInvitationsTooFast =
    "you are sending too fast: at most 10 invitations at once, then 2 a second";
// The size counts the message as it goes out, so escapes and the sender's name count too. A text
// that looks short enough when typed can still be refused.
const std::string kChatTooLong =
    "that chat message is too long: a chat is at most 1024 bytes as the lobby sends it, your name "
    "with it";

// Builds a message from raw JSON, the type as its first byte. As nothing is marshalled, a test can
// send records with a false sender, odd spacing or wrong field types, and an expected message pins
// the exact bytes, key order and escapes included.
std::string Msg(int type, std::string_view json) {
  return std::string(1, static_cast<char>(type)) + std::string(json);
}

// Goes through the lobby's own Marshal, so a text holding characters that JSON output escapes
// still equals what the room sends. The other expected messages are mostly spelled out by hand
// with Msg.
std::string ErrorMsg(std::string_view text) {
  return lobby::Marshal(lobby::ErrorData{std::string(text)}, lobby::Error).value;
}

// An announcement is an ordinary chat whose sender is "lobby". That is why the name rules tested
// below reserve this name and its look-alikes: a player who held it could speak as the lobby.
std::string Announcement(std::string_view text) {
  return lobby::Marshal(lobby::ChatData{"lobby", std::string(text)}, lobby::Chat).value;
}

// What both players of accepted game `game`, ann (1) and bob (2), hear when it expires.
std::vector<Sent> Expired(std::string_view game) {
  // The record names its recipient, not the other player, so the two copies of one game's end
  // differ: ann's has "to":"ann" and bob's "to":"bob".
  const auto off = [&](std::string_view to) {
    return Msg(lobby::GameOff,
               R"({"to":")" + std::string(to) + R"(","game_id":")" + std::string(game) + "\"}");
  };
  // The order is part of what is checked: the inviter's two messages come before the accepter's,
  // and for both players the readable reason comes before the GameOff record.
  return {{1, ErrorMsg("the game with bob did not start in time")},
          {1, off("ann")},
          {2, ErrorMsg("the game with ann did not start in time")},
          {2, off("bob")}};
}

// News of who is in a match: `players` as the list holds them, as "ann","bob".
std::string Playing(int type, std::string_view players) {
  return Msg(type, R"({"players":[)" + std::string(players) + "]}");
}

// `effects` with their name claims settled at once by `names`, as the lobby does without a
// database: each claim gives way to what its answer does.
Effects Settled(Room& room, NameOwners& names, Effects effects) {
  // Results are collected in a second Effects so that what an answer causes lands exactly where
  // the claim stood, keeping the order that the room chose.
  Effects settled;
  for (Effect& effect : effects.steps) {
    const NameClaim* claim = std::get_if<NameClaim>(&effect);
    if (claim == nullptr) {
      settled.Add(std::move(effect));
      continue;
    }
    // The callback writes to locals by reference, so this works only with a NameOwners that
    // answers before Claim returns, as MemoryNameOwners does here. The effects of NameOwnerFound
    // are appended as they are: a claim among them would not be settled in turn.
    names.Claim(*claim, [&](support::Result<std::optional<uid_t>> owner) {
      settled.Append(room.NameOwnerFound(claim->id, owner.value));
    });
  }
  return settled;
}

// Keeps deliveries alone, in their order, and copies the message text, so the result can outlive
// the effects. An empty result therefore says only that nobody was sent anything; closings, log
// lines, record queries and game server notices need their own checks.
std::vector<Sent> SentOf(const Effects& effects) {
  std::vector<Sent> sent;
  for (const Delivery& d : effects.Of<Delivery>()) sent.emplace_back(d.to, *d.message);
  return sent;
}

// A Closing is the room asking for a connection to be closed, as after a refused name. A call to
// Close from outside, for a connection that is already gone, yields none.
std::vector<ConnId> Closed(const Effects& effects) {
  std::vector<ConnId> closed;
  for (const Closing& closing : effects.Of<Closing>()) closed.push_back(closing.id);
  return closed;
}

// What the game server hears, step by step: "+g1 ann bob" for an announcement, "-g1" for a
// void.
std::vector<std::string> LinkNotices(const Effects& effects) {
  // Announcements are listed before voids whatever their order in the effects. Accepting a second
  // game between the same players gives "+g2 ann bob", "-g1" here, though the room puts the void
  // first; a test of the order itself has to use Order.
  std::vector<std::string> notices;
  for (const server_link::Announcement& game : effects.Of<server_link::Announcement>()) {
    notices.push_back("+" + game.game_id + " " + game.seats[0].name + " " + game.seats[1].name);
  }
  for (const server_link::Void& game : effects.Of<server_link::Void>()) {
    notices.push_back("-" + game.game_id);
  }
  return notices;
}

// A room whose game ids are g1, g2, ... in order, on a clock that moves only when told.
class RoomTest : public ::testing::Test {
 protected:
  // What the room does with a message, its name claims settled.
  Effects Receive(ConnId id, std::string_view message) {
    // Tests that need to see the claim itself, or to act between the question and its answer, call
    // room_.Receive instead. Through this helper a newcomer's name is taken or refused by the time
    // it returns.
    return Settled(room_, names_, room_.Receive(id, message));
  }
  // Opens the connection and sends its name, the two steps a newcomer must take in this order.
  // Without an owner the player is a guest, whose name is recorded for nobody.
  Effects Connect(ConnId id, std::string_view name, support::Owner owner = std::nullopt) {
    room_.Open(id, owner);
    return Receive(id, lobby::Marshal(lobby::NameData{std::string(name)}, lobby::Name).value);
  }
  Effects Send(ConnId id, int type, std::string_view json) { return Receive(id, Msg(type, json)); }
  // Connects `name` as `id`: it is refused with `why` and closed, or, when `why` is empty, it
  // joins, hears the player list and is announced to everyone present.
  void ExpectJoin(ConnId id, const std::string& name, const std::string& why,
                  support::Owner owner = std::nullopt) {
    // Several tests run this in a loop, so the trace tells which name failed. The number of
    // players has to be read before connecting, since a successful join changes it.
    SCOPED_TRACE(name);
    const std::size_t present = room_.PlayerCount();
    const Effects effects = Connect(id, name, owner);
    if (why.empty()) {
      EXPECT_THAT(Closed(effects), IsEmpty());
      const std::vector<Delivery> delivered = effects.Of<Delivery>();
      // One message for the newcomer's list and one Connect for each player already there: the
      // first to join gives 1, the second 2. This count holds only while nobody present is in a
      // game and the list fits in one message, since players in a game are not told and a newcomer
      // also hears who plays.
      ASSERT_EQ(delivered.size(), 1 + present);
      EXPECT_EQ(delivered[0].to, id);
      EXPECT_EQ(delivered[0].message->front(), lobby::CurrentlyConnected);
    } else {
      // A refusal goes to the newcomer alone, so players already present never learn of the
      // attempt, and the error is sent along with the request to close.
      EXPECT_THAT(SentOf(effects), ElementsAre(Sent{id, ErrorMsg(why)}));
      EXPECT_THAT(Closed(effects), ElementsAre(id));
    }
  }
  // ann (1) invites bob (2), bob accepts: game g1.
  void AcceptedGame() {
    // The game is g1 only if the test has made no game before, and connections 1 and 2 must be
    // free. Nothing is checked here: were a step refused, the test that builds on it would fail
    // later.
    Connect(1, "ann");
    Connect(2, "bob");
    Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
    Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})");
  }

  // ids_, now_ and names_ are declared before room_ because members are initialised in that order:
  // the room is given lambdas that read the first two through this, and they must hold values
  // before it can call them.
  int ids_ = 0;
  Room::Clock::time_point now_{};
  MemoryNameOwners names_;
  // The deadlines in the expiry tests follow from these 30 seconds: an invitation sent at 0 s is
  // due at 30 s. The clock lambda reads now_ afresh on every call, so adding to now_ is enough to
  // move the room's time.
  Room room_{[this] {
               return support::Result<std::string>{"g" + std::to_string(++ids_), {}};
             },
             [this] { return now_; }, std::chrono::seconds(30)};
};

// Covers length in bytes, valid UTF-8, white space and control characters, the two forbidden ASCII
// characters, the reserved name and invisible characters. The length is tested on both sides of
// its limit: 32 bytes pass and 33 do not.
TEST_F(RoomTest, NamesOutsideTheRulesAreRefusedWithTheReason) {
  struct Case {
    std::string name;
    std::string why;  // empty: accepted
  };
  // The byte pair c0 ae is an overlong form of a full stop, which UTF-8 forbids. One name is
  // written as two adjacent literals because a hex escape takes in every hex digit after it: with
  // b in the same literal, \xa6b would be read as one number.
  const std::vector<Case> cases = {
      {"ann", ""},
      {"Zoë_1-x", ""},
      {std::string(32, 'a'), ""},
      {"", "a name is 1 to 32 bytes long"},
      {std::string(33, 'a'), "a name is 1 to 32 bytes long"},
      {"ann\xff", "a name must be valid UTF-8"},
      {"\xc0\xae", "a name must be valid UTF-8"},
      {"an n", "a name must not hold white space or control characters"},
      {"an\tn", "a name must not hold white space or control characters"},
      {"an\xc2\xa0n", "a name must not hold white space or control characters"},      // U+00A0
      {"an\xe3\x80\x80n", "a name must not hold white space or control characters"},  // U+3000
      {"an\x1b[2Jn", "a name must not hold white space or control characters"},
      {"an\x7fn", "a name must not hold white space or control characters"},
      {"an\xc2\x9bn", "a name must not hold white space or control characters"},  // U+009B
      {"a{b", "a name must not hold { or :"},
      {"a:b", "a name must not hold { or :"},
      {"lobby", "the name lobby is reserved"},
      {"LoBbY", "the name lobby is reserved"},
      {"l0bby", "the name lobby is reserved"},  // digits that look like letters
      {"L0BBY", "the name lobby is reserved"},
      {"IoBBy", "the name lobby is reserved"},
      {"lobby_", ""},
      {"lobb", ""},
      {"\xe2\x84\x93obby", "the name lobby is reserved"},  // U+2113 script small l
      {"\xef\xbc\xac\xef\xbc\xaf\xef\xbc\xa2\xef\xbc\xa2\xef\xbc\xb9",
       "the name lobby is reserved"},  // fullwidth LOBBY
      {"ann\xe2\x80\x8b", "a name must not hold invisible or formatting characters"},  // U+200B
      {"\xe2\x80\x8b", "a name must not hold invisible or formatting characters"},
      {"\xe3\x85\xa4", "a name must not hold invisible or formatting characters"},     // U+3164
      {"\xe1\x85\x9f", "a name must not hold invisible or formatting characters"},     // U+115F
      {"ann\xe2\x80\xae", "a name must not hold invisible or formatting characters"},  // U+202E
      {"a\xe2\x81\xa6"
       "b",
       "a name must not hold invisible or formatting characters"},  // U+2066
  };
  ConnId id = 0;
  for (const Case& c : cases) {
    ExpectJoin(++id, c.name, c.why);
    // An accepted player leaves at once so that the next name is judged by the rules alone. If ann
    // stayed, a later case could be refused for being in use or too like hers, with another reason
    // than the one expected.
    if (c.why.empty()) room_.Close(id, "closed");
  }
  // The refused connections were not closed by this test, so a count of zero also shows that a
  // refused newcomer never becomes a player.
  EXPECT_EQ(room_.PlayerCount(), 0u);
}

TEST_F(RoomTest, JoiningListsEveryoneToTheNewcomerAndAnnouncesItToTheOthers) {
  EXPECT_THAT(SentOf(Connect(1, "ann")),
              ElementsAre(Sent{1, Msg(lobby::CurrentlyConnected, R"({"players":["ann"]})")}));
  // The newcomer's own list comes first and already includes the newcomer, so a client can take it
  // as the whole state. The players who were there get a Connect with the one new name instead of
  // a new list.
  EXPECT_THAT(SentOf(Connect(2, "bob")),
              ElementsAre(Sent{2, Msg(lobby::CurrentlyConnected, R"({"players":["ann","bob"]})")},
                          Sent{1, Msg(lobby::Connect, R"({"from":"bob"})")}));

  const Effects taken = Connect(3, "ann");
  EXPECT_THAT(SentOf(taken), ElementsAre(Sent{3, ErrorMsg("the name ann is in use")}));
  EXPECT_THAT(Closed(taken), ElementsAre(3));
}

// A notice may give way to a newer player list on its way to a client; a departure that ends
// more than the player's presence never does.
TEST_F(RoomTest, OnlyJoinsAndDeparturesThatSayNoMoreThanPresenceAreNotices) {
  // Each case has its own three players: a (who leaves), b, and c (who hears it).
  const auto to = [](ConnId id) { return R"({"to":"p)" + std::to_string(id) + "\"}"; };
  // The records carry no sender at all. The room takes it from the connection, which is also why a
  // false "from" elsewhere in these tests has no effect.
  const auto invite = [&](ConnId from, ConnId whom) { Send(from, lobby::Invite, to(whom)); };
  const auto accept = [&](ConnId from, ConnId inviter) { Send(from, lobby::Accept, to(inviter)); };
  struct Case {
    std::string what;
    std::function<void(ConnId a, ConnId b)> before;
    bool notice;  // of a's departure
  };
  // The declined invitation is the telling case: once answered it is over, and the departure is a
  // mere notice again, while an open invitation in either direction makes it more than that.
  const std::vector<Case> cases = {
      {"nothing", [](ConnId, ConnId) {}, true},
      {"a invited b", [&](ConnId a, ConnId b) { invite(a, b); }, false},
      {"b invited a", [&](ConnId a, ConnId b) { invite(b, a); }, false},
      {"an invitation declined",
       [&](ConnId a, ConnId b) {
         invite(a, b);
         Send(b, lobby::Decline, to(a));
       },
       true},
      {"a game accepted",
       [&](ConnId a, ConnId b) {
         invite(a, b);
         accept(b, a);
       },
       false},
      {"a game played, and back from it",
       [&](ConnId a, ConnId b) {
         invite(a, b);
         accept(b, a);
         // The accept just before drew the newest id, so ids_ is the number of this game. The case
         // above made g1, so this one starts g2.
         Send(a, lobby::StartGame, R"({"to":"","game_id":"g)" + std::to_string(ids_) + "\"}");
         // A player in a game who sends its name again reports that it is back in the lobby. Only
         // a does so here; b still counts as playing when a leaves.
         Send(a, lobby::Name, R"({"name":"p)" + std::to_string(a) + "\"}");
       },
       false},
  };
  ConnId a = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConnId b = a + 1, heard_by = a + 2;
    Connect(a, "p" + std::to_string(a));
    Connect(b, "p" + std::to_string(b));
    // Three deliveries: the newcomer's own list, then the Connect that a and b each hear. A list
    // must never be dropped in favour of a newer message, as it is what the others add to, so only
    // the last two are notices.
    const std::vector<Delivery> joined =
        Connect(heard_by, "p" + std::to_string(heard_by)).Of<Delivery>();
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_FALSE(joined[0].notice) << "the newcomer's own list";
    EXPECT_TRUE(joined[1].notice && joined.back().notice);
    c.before(a, b);
    const std::vector<Delivery> left = room_.Close(a, "closed").Of<Delivery>();
    // The search is by recipient because b is told of the departure too, and the order of the two
    // is not what this test is about.
    const auto heard =
        std::find_if(left.begin(), left.end(), [&](const Delivery& d) { return d.to == heard_by; });
    ASSERT_NE(heard, left.end());
    EXPECT_EQ(heard->message->front(), lobby::Disconnect);
    EXPECT_EQ(heard->notice, c.notice);
    // The room has to be empty before the next trio, or the check for exactly three deliveries on
    // joining would count the players left over.
    room_.Close(b, "closed");
    room_.Close(heard_by, "closed");
    a += 3;
  }
}

TEST_F(RoomTest, ANameTooLikeAPresentOneIsRefusedAndFreedWhenItsHolderLeaves) {
  Connect(1, "ann");
  struct Case {
    std::string name;
    std::string why;  // empty: accepted
  };
  // Accepted names stay in the room, so the order of the rows matters: BOB is refused because bob
  // joined a few rows earlier, and bjorn because björn did. The comparison works on a folded form
  // of both names, whichever of the two has the accent or the digit.
  const std::vector<Case> cases = {
      {"Ann", "the name Ann is too like ann, who is here"},
      {"ANN", "the name ANN is too like ann, who is here"},
      {"\xd0\xb0nn", "the name \xd0\xb0nn is too like ann, who is here"},  // Cyrillic a
      {"\xef\xbd\x81\xef\xbd\x8e\xef\xbd\x8e",
       "the name \xef\xbd\x81\xef\xbd\x8e\xef\xbd\x8e is too like ann, who is here"},  // fullwidth
      {"an\xc5\x84", "the name an\xc5\x84 is too like ann, who is here"},  // n with an acute
      {"anna", ""},
      {"bob", ""},
      {"bj\xc3\xb6rn", ""},
      {"\xe6\x9d\x8e\xe9\x9b\xb7", ""},  // 李雷
      {"BOB", "the name BOB is too like bob, who is here"},
      {"bjorn", "the name bjorn is too like bj\xc3\xb6rn, who is here"},
      {"oil", ""},
      {"0il", "the name 0il is too like oil, who is here"},  // a digit that looks like a letter
  };
  ConnId id = 1;
  for (const Case& c : cases) ExpectJoin(++id, c.name, c.why);
  // ann, anna, bob, björn, 李雷 and oil are here; the refused look-alikes are not counted.
  EXPECT_EQ(room_.PlayerCount(), 6u);

  room_.Close(1, "closed");
  // ann joined as a guest, so no account owns her name. Her presence alone kept Ann out, and that
  // ends when she leaves.
  EXPECT_THAT(Closed(Connect(100, "Ann")), IsEmpty());
}

TEST_F(RoomTest, ANameBelongsToTheFirstAccountThatJoinsWithItAndItsLookAlikesToo) {
  constexpr uid_t kAnn = 1000;
  constexpr uid_t kOther = 1001;
  const support::Owner guest = std::nullopt;
  struct Case {
    std::string name;
    support::Owner owner;
    std::string why;  // empty: joins, and leaves again
  };
  // The loop closes a player before the next row, so the refusals here come from the name records
  // and not from somebody present. The bob rows show the change of hands: two guests use the name
  // freely, kOther then joins and owns it, and from there on a guest and the look-alike BOB from
  // kAnn are refused.
  const std::vector<Case> cases = {
      {"ann", kAnn, ""},
      {"ann", kOther, "the name ann belongs to another account on this host"},
      {"ann", guest, "the name ann belongs to another account on this host"},
      {"Ann", kOther, "the name Ann belongs to another account on this host"},
      {"\xd0\xb0nn", kOther, "the name \xd0\xb0nn belongs to another account on this host"},
      {"ann", kAnn, ""},
      {"ANN", kAnn, ""},
      // A guest's name is nobody's, until an account joins with it.
      {"bob", guest, ""},
      {"bob", guest, ""},
      {"bob", kOther, ""},
      {"bob", guest, "the name bob belongs to another account on this host"},
      {"BOB", kAnn, "the name BOB belongs to another account on this host"},
      {"bob", kOther, ""},
  };
  ConnId id = 0;
  for (const Case& c : cases) {
    ExpectJoin(++id, c.name, c.why, c.owner);
    if (c.why.empty()) room_.Close(id, "closed");
  }
  // While its owner is here, the name is in use as any other.
  Connect(++id, "ann", kAnn);
  // The reason given is that the name is in use, not that it belongs to another, since the
  // claimant is its owner. Owning a name does not push out the connection that holds it now.
  ExpectJoin(++id, "ann", "the name ann is in use", kAnn);
}

// The house's bot: its name is open only to the house account, whatever the records say, and
// the game server hears which seat is the house's.
TEST(RoomHouse, TheHouseNameIsTheHouseAccountsAndItsSeatIsMarked) {
  constexpr uid_t kHouse = 1000;
  constexpr uid_t kOther = 1001;
  int ids = 0;
  MemoryNameOwners names;
  // The room is told the house's name and account when it is made, so it can decide about that
  // name without asking the records. The uid is the sole proof: neither kOther nor a guest gets
  // the name.
  Room room(
      [&] {
        return support::Result<std::string>{"g" + std::to_string(++ids), {}};
      },
      [] { return Room::Clock::time_point{}; }, std::chrono::seconds(30), {},
      HouseBot{"bot", kHouse});
  // The join's effects as the room gives them, before any claim of the name is settled.
  const auto unsettled = [&](ConnId id, std::string_view name, support::Owner owner) {
    room.Open(id, owner);
    return room.Receive(id, lobby::Marshal(lobby::NameData{std::string(name)}, lobby::Name).value);
  };
  const auto join = [&](ConnId id, std::string_view name, support::Owner owner) {
    return Settled(room, names, unsettled(id, name, owner));
  };
  // Another account that took the name in the records first changes nothing.
  bool answered = false;
  // The record now says that kOther owns bot. If the room consulted it for this name, the first
  // row below would let kOther in and the last would refuse the house account.
  names.Claim({99, "bot", KeyOf("bot").value, kOther}, [&](auto) { answered = true; });
  // The answer has to come before Claim returns, which Settled relies on as well.
  ASSERT_TRUE(answered);
  struct Case {
    std::string name;
    support::Owner owner;
    std::string why;  // empty: joins, and leaves again
    bool claimed;     // asked of the name records: never for the house's name or its look-alikes
  };
  // bots is not a look-alike of bot, so it is an ordinary name and is asked of the records. Bot
  // folds to the same form and is refused outright, with no claim made.
  const std::vector<Case> cases = {
      {"bot", kOther, "the name bot belongs to another account on this host", false},
      {"bot", std::nullopt, "the name bot belongs to another account on this host", false},
      {"bots", kOther, "", true},
      {"Bot", kOther, "the name Bot belongs to another account on this host", false},
      {"bot", kHouse, "", false},
  };
  ConnId id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Effects given = unsettled(++id, c.name, c.owner);
    // The join is split in two so that this can be seen: Settled swallows the claims, so they must
    // be looked at before the effects are moved into it.
    EXPECT_EQ(!given.Of<NameClaim>().empty(), c.claimed);
    const Effects joined = Settled(room, names, std::move(given));
    if (c.why.empty()) {
      EXPECT_THAT(Closed(joined), IsEmpty());
      room.Close(id, "closed");
    } else {
      EXPECT_THAT(SentOf(joined), ElementsAre(Sent{id, ErrorMsg(c.why)}));
    }
  }
  // The house account's own name plays the house's bot.
  join(10, "ann", kHouse);
  join(11, "bot", kHouse);
  // Both players are named by now, and invitations and acceptances raise no name claims, so the
  // room can be called without settling.
  room.Receive(10, Msg(lobby::Invite, R"({"from":"ann","to":"bot"})"));
  const std::vector<server_link::Announcement> accepted =
      room.Receive(11, Msg(lobby::Accept, R"({"from":"bot","to":"ann"})"))
          .Of<server_link::Announcement>();
  ASSERT_EQ(accepted.size(), 1u);
  // Both seats carry the same uid and only the bot's is marked. The mark follows the house's name,
  // not the account, so the person who runs the house still plays as an ordinary player.
  EXPECT_EQ(accepted[0].seats[0], (server_link::Seat{"ann", kHouse, false}));
  EXPECT_EQ(accepted[0].seats[1], (server_link::Seat{"bot", kHouse, true}));
}

// The house's bot plays many games at once and stays in the lobby through them: invited,
// accepting and started while it plays, heard by everyone as in a match from its first game's
// start to its last one's end; an accepted game that is never started blocks nobody and is
// voided in time.
TEST(RoomHouse, TheHousesBotIsInManyGamesAtOnceAndNeverBusy) {
  constexpr uid_t kHouse = 1000;
  int ids = 0;
  Room::Clock::time_point now{};
  MemoryNameOwners names;
  Room room(
      [&] {
        return support::Result<std::string>{"g" + std::to_string(++ids), {}};
      },
      [&] { return now; }, std::chrono::seconds(30), {}, HouseBot{"bot", kHouse});
  const auto send = [&](ConnId id, int type, const std::string& json) {
    return Settled(room, names, room.Receive(id, Msg(type, json)));
  };
  const auto join = [&](ConnId id, const std::string& name, support::Owner owner) {
    room.Open(id, owner);
    return send(id, lobby::Name, R"({"name":")" + name + R"("})");
  };
  // Invites the bot and lets it accept, returning the effects of the acceptance. The bot is taken
  // to be connection 4, as it joins below. The expectation inside runs on every call, so it also
  // shows that the bot can be invited while it is playing; a person would be reported as being in
  // a game.
  const auto agree = [&](ConnId inviter, const std::string& from) {
    const Effects invited =
        send(inviter, lobby::Invite, R"({"from":")" + from + R"(","to":"bot"})");
    EXPECT_THAT(SentOf(invited),
                ElementsAre(Sent{4, Msg(lobby::Invite, R"({"from":")" + from + R"(","to":"bot"})")},
                            Sent{inviter, Msg(lobby::PendingInvite, R"({"recipient":"bot"})")}));
    return send(4, lobby::Accept, R"({"from":"bot","to":")" + from + R"("})");
  };
  const auto start = [&](ConnId inviter, const std::string& game) {
    return send(inviter, lobby::StartGame, R"({"to":"bot","game_id":")" + game + R"("})");
  };
  join(1, "ann", 2001);
  join(2, "eve", 2002);
  join(3, "cat", 2003);
  join(4, "bot", kHouse);

  // eve's game, g1, is left waiting at 0 s on purpose, to see that later starts do not call it off
  // and that it falls due on its own deadline.
  EXPECT_THAT(LinkNotices(agree(2, "eve")), ElementsAre("+g1 eve bot"));  // never started
  EXPECT_THAT(LinkNotices(agree(1, "ann")), ElementsAre("+g2 ann bot"));
  const Effects first = start(1, "g2");
  // Only ann leaves the audience; eve's accepted game stands.
  EXPECT_THAT(SentOf(first),
              ElementsAre(Sent{4, Msg(lobby::StartGame, R"({"to":"bot","game_id":"g2"})")},
                          Sent{2, Playing(lobby::InMatch, R"("ann","bot")")},
                          Sent{3, Playing(lobby::InMatch, R"("ann","bot")")},
                          Sent{4, Playing(lobby::InMatch, R"("ann","bot")")},
                          Sent{2, Announcement("ann vs bot started: /watch g2")},
                          Sent{3, Announcement("ann vs bot started: /watch g2")},
                          Sent{4, Announcement("ann vs bot started: /watch g2")}));
  // No "-g1" here. When a person starts a game, the player's other accepted games are voided; the
  // bot's stand, or eve would lose hers because ann was quicker.
  EXPECT_THAT(LinkNotices(first), IsEmpty());

  now += std::chrono::seconds(10);
  // The time is now 10 s and the bot is in ann's match, yet the invitation, the acceptance and the
  // start go through. On this start cat drops out of the audience as ann did, so eve and the bot
  // are the ones who hear it.
  EXPECT_THAT(LinkNotices(agree(3, "cat")), ElementsAre("+g3 cat bot"));
  EXPECT_THAT(SentOf(start(3, "g3")),
              ElementsAre(Sent{4, Msg(lobby::StartGame, R"({"to":"bot","game_id":"g3"})")},
                          Sent{2, Playing(lobby::InMatch, R"("cat","bot")")},
                          Sent{4, Playing(lobby::InMatch, R"("cat","bot")")},
                          Sent{2, Announcement("cat vs bot started: /watch g3")},
                          Sent{4, Announcement("cat vs bot started: /watch g3")}));
  // A newcomer hears the bot in a match once, beside its partners.
  EXPECT_THAT(SentOf(join(5, "dan", 2005)),
              ::testing::Contains(Sent{5, Playing(lobby::InMatchNow, R"("ann","cat","bot")")}));

  // eve's game, never started, is off at its deadline: the game server and both are told.
  now = Room::Clock::time_point{} + kAcceptedGameLifetime;
  // Just g1 is due. It was accepted at time zero and never started, while g2 and g3 have been
  // started and no longer have a deadline.
  const Effects expired = room.ExpireInvitations();
  EXPECT_THAT(LinkNotices(expired), ElementsAre("-g1"));
  EXPECT_THAT(SentOf(expired),
              ElementsAre(Sent{2, ErrorMsg("the game with bot did not start in time")},
                          Sent{2, Msg(lobby::GameOff, R"({"to":"eve","game_id":"g1"})")},
                          Sent{4, ErrorMsg("the game with eve did not start in time")},
                          Sent{4, Msg(lobby::GameOff, R"({"to":"bot","game_id":"g1"})")}));

  // ann's match is over; the bot plays on in cat's.
  match::MatchResult ended;
  // The winner is an index into names, so 1 is the bot. Score and ratings are left at their
  // defaults because the check below does not look at the result line.
  ended.game_id = "g2";
  ended.names = {"ann", "bot"};
  ended.winner = 1;
  // dan hears that ann alone is back, because the bot still has cat's game. ann, back in the
  // audience, is told who is in a match now: cat and the bot. Other deliveries are allowed, hence
  // the superset.
  EXPECT_THAT(SentOf(room.MatchEnded(ended)),
              ::testing::IsSupersetOf({Sent{5, Playing(lobby::BackInLobby, R"("ann")")},
                                       Sent{1, Playing(lobby::InMatchNow, R"("cat","bot")")}}));
  // cat is back, and with it the bot's last game is done: the game is void.
  const Effects back = send(3, lobby::Name, R"({"name":"cat"})");
  // g3 ends without a result: its one human player says she is back, and the bot is never awaited.
  // With no game left, the bot is announced as back too, and cat's list of those playing is empty.
  EXPECT_THAT(LinkNotices(back), ElementsAre("-g3"));
  EXPECT_THAT(SentOf(back),
              ::testing::IsSupersetOf({Sent{5, Playing(lobby::BackInLobby, R"("bot")")},
                                       Sent{5, Playing(lobby::BackInLobby, R"("cat")")},
                                       Sent{3, Playing(lobby::InMatchNow, "")}}));
  // The bot's own word that it plays none is no fault.
  EXPECT_THAT(SentOf(send(4, lobby::Name, R"({"name":"bot"})")), IsEmpty());
}

// A crowd at the house's bot: every account's invitation reaches it before it has answered
// any, past the few a person may have pending; one account still holds one.
TEST(RoomHouse, EveryAccountsInvitationReachesTheHousesBot) {
  MemoryNameOwners names;
  // Every id would be the same "g", which does no harm as no game is accepted in this test.
  Room room(
      [] {
        return support::Result<std::string>{"g", {}};
      },
      [] { return Room::Clock::time_point{}; }, std::chrono::seconds(30), {},
      HouseBot{"bot", 1000});
  const auto join = [&](ConnId id, const std::string& name, support::Owner owner,
                        std::string account) {
    // The account string is separate from the owner: it tells which connections count as one for
    // invitations, while the owner decides about names. The guests here own no names but still
    // have accounts of their own.
    room.Open(id, owner, std::move(account));
    Settled(room, names, room.Receive(id, Msg(lobby::Name, R"({"name":")" + name + R"("})")));
  };
  join(1, "bot", 1000, "uid:1000");
  const std::string invite = Msg(lobby::Invite, R"({"to":"bot"})");
  // Three times the number of invitations that an ordinary player may have pending, none of them
  // answered. Each comes from another account, and each must reach the bot.
  for (ConnId id = 2; id < 2 + 3 * kMaxPendingPerTarget; ++id) {
    const std::string name = "p" + std::to_string(id);
    join(id, name, std::nullopt, "guest " + name);
    EXPECT_THAT(SentOf(room.Receive(id, invite)),
                ElementsAre(Sent{1, Msg(lobby::Invite, R"({"from":")" + name + R"(","to":"bot"})")},
                            Sent{id, Msg(lobby::PendingInvite, R"({"recipient":"bot"})")}));
  }
  join(99, "again", std::nullopt, "guest p2");
  // Connection 99 has a new name but the account string of connection 2, whose invitation is still
  // open. The exemption lifts the bot's limit, not the rule of one open invitation to a player for
  // each account.
  EXPECT_THAT(SentOf(room.Receive(99, invite)),
              ElementsAre(Sent{99, ErrorMsg("you have invited bot already")}));
}

TEST_F(RoomTest, ANewcomerWaitsForItsNamesOwnerAndWhatItSentMeanwhileIsTakenThen) {
  const auto name = [](std::string_view n) {
    return lobby::Marshal(lobby::NameData{std::string(n)}, lobby::Name).value;
  };
  const std::string hello = Msg(lobby::Chat, R"({"from":"cy","message":"hello"})");
  room_.Open(1, 1000);
  // The room is called directly, so the claim stays unanswered and the test can act in the gap.
  // Until NameOwnerFound is called, the newcomer is neither listed nor told anything.
  const Effects asked = room_.Receive(1, name("ann"));
  const std::vector<NameClaim> claims = asked.Of<NameClaim>();
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].name, "ann");
  EXPECT_EQ(claims[0].claimant, support::Owner(1000));
  EXPECT_THAT(SentOf(asked), IsEmpty());
  EXPECT_THAT(Closed(room_.NameTimeout(1)), IsEmpty()) << "its name came in time";

  // A look-alike answered first is in; the other is then refused as beside any present name.
  room_.Open(2);
  // Ann gets past this point although ann asked first, because a name that still waits for its
  // answer holds no place. Whoever is answered first is in.
  ASSERT_EQ(room_.Receive(2, name("Ann")).Of<NameClaim>().size(), 1u);
  EXPECT_EQ(room_.NameOwnerFound(2, std::nullopt).Of<Delivery>().size(), 1u);
  // The answer is in favour of connection 1, whose account does own ann, but presence is checked
  // again once the answer is there. Without this second check two look-alikes could both be in the
  // room.
  EXPECT_THAT(SentOf(room_.NameOwnerFound(1, 1000)),
              ElementsAre(Sent{1, ErrorMsg("the name ann is too like Ann, who is here")}));

  // What comes before the answer waits for it.
  room_.Open(3, 1001);
  room_.Receive(3, name("cy"));
  EXPECT_THAT(SentOf(room_.Receive(3, hello)), IsEmpty());
  // The held chat is handled right after the join, as if it had just arrived. So Ann hears that cy
  // has joined before she hears cy speak, and cy gets the list before the echo of the chat.
  const Effects joined = room_.NameOwnerFound(3, 1001);
  EXPECT_THAT(SentOf(joined),
              ElementsAre(Sent{3, Msg(lobby::CurrentlyConnected, R"({"players":["Ann","cy"]})")},
                          Sent{2, Msg(lobby::Connect, R"({"from":"cy"})")}, Sent{2, hello},
                          Sent{3, hello}));

  // Another account's name, and a claim of one gone meanwhile.
  room_.Open(4, 1002);
  room_.Receive(4, name("dee"));
  // The account that asked was 1002 and the record says 1001, so the newcomer is refused. The
  // decision is the room's: the name records merely report an owner.
  EXPECT_THAT(
      SentOf(room_.NameOwnerFound(4, 1001)),
      ElementsAre(Sent{4, ErrorMsg("the name dee belongs to another account on this host")}));
  room_.Open(5);
  room_.Receive(5, name("eve"));
  room_.Close(5, "closed");
  // An answer may come for a connection that has closed since it asked. It is dropped, and eve
  // does not appear in the room.
  EXPECT_THAT(SentOf(room_.NameOwnerFound(5, std::nullopt)), IsEmpty());

  // A newcomer that will not wait is sent away.
  room_.Open(6);
  room_.Receive(6, name("fay"));
  Effects flood;
  // The loop sends one message more than may be held, and flood keeps the effects of the last one
  // alone. That last message is the one that goes over the limit and gets the connection closed.
  for (std::size_t i = 0; i <= kMaxHeldMessages; ++i) flood = room_.Receive(6, hello);
  EXPECT_THAT(SentOf(flood),
              ElementsAre(Sent{6, ErrorMsg("too many messages before the name was taken")}));
  EXPECT_THAT(Closed(flood), ElementsAre(6));
}

// A claim of name number `i` (its key "s<i>" and "f<i>", or `folded`) in `owners`.
std::optional<uid_t> ClaimIn(MemoryNameOwners& owners, std::size_t i, std::optional<uid_t> claimant,
                             std::string folded = "") {
  // Both forms in the key are made from the number i, so different numbers never collide unless
  // folded says so. The connection id and the shown name are the same for every claim, since the
  // tests tell names apart by the key. No value back means that the name belongs to nobody.
  std::optional<uid_t> owner;
  owners.Claim({0,
                "n",
                {"s" + std::to_string(i), folded.empty() ? "f" + std::to_string(i) : folded},
                claimant},
               [&](support::Result<std::optional<uid_t>> found) { owner = found.value; });
  return owner;
}

TEST(MemoryNameOwners, AnAccountOwnsAFewNamesAndItsNextOnesAreNobodys) {
  MemoryNameOwners owners;  // five names an account
  // The first five names become the account's own. The sixth claim is not an error: it comes back
  // without an owner, and the name stays free for another account.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ClaimIn(owners, i, 1000), 1000u) << i;
  EXPECT_EQ(ClaimIn(owners, 5, 1000), std::nullopt);
  EXPECT_EQ(ClaimIn(owners, 5, 1001), 1001u);  // another account's to take
  EXPECT_EQ(ClaimIn(owners, 2, 1000), 1000u);  // its own stay its own
  EXPECT_EQ(ClaimIn(owners, 2, 1001), 1000u);
}

TEST(MemoryNameOwners, KeepsABoundedNumberOfNames) {
  // The argument is the number of names that one account may own. It is set above the total so
  // that one account can fill the whole store, and the refusal below can come only from the limit
  // on all names together.
  MemoryNameOwners owners(static_cast<int>(MemoryNameOwners::kMaxNames) + 1);
  const auto claim = [&](std::size_t i, std::optional<uid_t> claimant, std::string folded = "") {
    return ClaimIn(owners, i, claimant, std::move(folded));
  };
  for (std::size_t i = 0; i < MemoryNameOwners::kMaxNames; ++i) {
    // An assertion that stops the test: had one claim failed, the rest of this long loop would
    // likely fail as well and bury the first message.
    ASSERT_EQ(claim(i, 1000), 1000u) << i;
  }
  EXPECT_EQ(claim(MemoryNameOwners::kMaxNames, 1000), std::nullopt);
  // What is kept stays: its owner's still, and nobody else's, by either form.
  EXPECT_EQ(claim(7, 1001), 1000u);
  // The number is new but its second form, "s7", equals the first form of name 7. The lookup
  // compares either form with either, so a name that matches a kept one in this crosswise way is
  // still found to be owned.
  EXPECT_EQ(claim(123456, std::nullopt, "s7"), 1000u);
}

TEST_F(RoomTest, AChatFloodIsRefusedThenSentAwayWhileItsReadersStay) {
  Connect(1, "ann");
  Connect(2, "bob");
  const std::string chat = Msg(lobby::Chat, R"({"message":"spam"})");
  const std::string as_ann = Msg(lobby::Chat, R"({"from":"ann","message":"spam"})");
  // The clock never moves in this test, so nothing is given back: 20 chats use up the budget, the
  // next 10 are refused, and the 31st ends the connection.
  for (int i = 0; i < 20; ++i) {
    EXPECT_THAT(SentOf(Receive(1, chat)), ElementsAre(Sent{1, as_ann}, Sent{2, as_ann}));
  }
  for (int i = 0; i < 10; ++i) {
    const Effects refused = Receive(1, chat);
    EXPECT_THAT(SentOf(refused), ElementsAre(Sent{1, ErrorMsg(kChatTooFast)}));
    EXPECT_THAT(Closed(refused), IsEmpty());
  }
  const Effects sent_away = Receive(1, chat);
  // The last refusal has its own text and is followed by the departure that bob hears. The sender
  // is removed by the room itself, without waiting for the server to close the socket.
  EXPECT_THAT(SentOf(sent_away), ElementsAre(Sent{1, ErrorMsg("you kept sending too fast")},
                                             Sent{2, Msg(lobby::Disconnect, R"({"from":"ann"})")}));
  EXPECT_THAT(Closed(sent_away), ElementsAre(1));

  const std::string as_bob = Msg(lobby::Chat, R"({"from":"bob","message":"quiet now"})");
  // bob was sent all of ann's chats, yet his own budget is untouched, as receiving costs nothing.
  // He alone gets the echo because ann has gone.
  EXPECT_THAT(SentOf(Send(2, lobby::Chat, R"({"message":"quiet now"})")),
              ElementsAre(Sent{2, as_bob}));
}

TEST_F(RoomTest, ChatAndInvitationsAreRefusedPastTheirRateAndComeBackWithTime) {
  Connect(1, "ann");
  struct Case {
    std::string what;
    std::string message;
    int burst;
    int per_second;
    std::string refusal;
  };
  // Nobody named eve is here, so each invitation fails anyway. It still costs budget, otherwise a
  // client could send failing invitations without limit.
  const std::vector<Case> cases = {
      {"chat", Msg(lobby::Chat, R"({"message":"hi"})"), 20, 5, kChatTooFast},
      {"invitations", Msg(lobby::Invite, R"({"to":"eve"})"), 10, 2, kInvitationsTooFast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each call sends a message and so spends budget; it is not a mere question. It is true only
    // for the refusal about speed, so another error, such as the one about eve, counts as let
    // through.
    const auto refused = [&] {
      return SentOf(Receive(1, c.message)) == std::vector<Sent>{{1, ErrorMsg(c.refusal)}};
    };
    for (int i = 0; i < c.burst; ++i) EXPECT_FALSE(refused()) << i;
    EXPECT_TRUE(refused());
    // One second gives back exactly the steady rate: 5 chats or 2 invitations pass, and the next
    // is refused again.
    now_ += std::chrono::seconds(1);
    for (int i = 0; i < c.per_second; ++i) EXPECT_FALSE(refused()) << i;
    EXPECT_TRUE(refused());
    now_ += std::chrono::hours(1);  // the refusals are forgotten too
  }
  EXPECT_EQ(room_.PlayerCount(), 1u);
}

// Connections of one account share its budgets, and keep sharing them across leaving and
// coming back; another account's are its own.
TEST_F(RoomTest, TheConnectionsOfOneAccountShareItsChatAndInvitationBudgets) {
  const auto join = [&](ConnId id, const std::string& name, const std::string& account) {
    room_.Open(id, std::nullopt, account);
    Receive(id, lobby::Marshal(lobby::NameData{name}, lobby::Name).value);
  };
  struct Case {
    std::string what;
    std::string message;
    int burst;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"chat", Msg(lobby::Chat, R"({"message":"hi"})"), 20, kChatTooFast},
      {"invitations", Msg(lobby::Invite, R"({"to":"nobody"})"), 10, kInvitationsTooFast},
  };
  ConnId id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refused = [&](ConnId id, const std::string& message) {
      return SentOf(Receive(id, message)) == std::vector<Sent>{{id, ErrorMsg(c.refusal)}};
    };
    // The initialisers in one declaration run from left to right, so the three ids follow each
    // other in the first case as 1, 2 and 3. Ids go on rising over the cases, which also keeps the
    // names made from them different.
    const ConnId a1 = ++id, a2 = ++id, other = ++id;
    join(a1, "a" + std::to_string(a1), "uid:1000");
    join(a2, "a" + std::to_string(a2), "uid:1000");
    join(other, "o" + std::to_string(other), "uid:1001");
    // The two connections take turns, so in the chat case each sends 10. With a budget for each
    // connection neither would be near its limit of 20; that both are refused afterwards shows
    // that the sum is what counts.
    for (int i = 0; i < c.burst; ++i) EXPECT_FALSE(refused(i % 2 ? a1 : a2, c.message)) << i;
    EXPECT_TRUE(refused(a1, c.message));
    EXPECT_TRUE(refused(a2, c.message));
    EXPECT_FALSE(refused(other, c.message));
    // A new connection of the account finds its budget spent still.
    room_.Close(a1, "closed");
    room_.Close(a2, "closed");
    const ConnId again = ++id;
    join(again, "a" + std::to_string(again), "uid:1000");
    // This connection has a new id and a new name, so the account string is the only link to the
    // spent budget. Otherwise a player could reset the limit by reconnecting.
    EXPECT_TRUE(refused(again, c.message));
    room_.Close(again, "closed");
    room_.Close(other, "closed");
    now_ += std::chrono::hours(1);
  }
}

// An account asks a player once at a time, however many connections it uses, so it takes one
// of the player's few pending invitations at most; its turn outlives an inviter that leaves.
TEST_F(RoomTest, AnAccountHoldsOneInvitationToAPlayerUntilItIsAnsweredOrExpires) {
  const auto join = [&](ConnId id, const std::string& name, const std::string& account) {
    room_.Open(id, std::nullopt, account);
    Receive(id, lobby::Marshal(lobby::NameData{name}, lobby::Name).value);
  };
  // The answer's length tells the outcome: two messages when the invitation is delivered, one to
  // bob and one to the inviter, and a single error when it is refused.
  const auto invite = [&](ConnId id) { return SentOf(Send(id, lobby::Invite, R"({"to":"bob"})")); };
  join(1, "bob", "uid:1001");
  join(2, "eve", "uid:1002");
  join(3, "eve2", "uid:1002");
  EXPECT_EQ(invite(2).size(), 2u);  // bob is asked, eve is told it is pending
  EXPECT_THAT(invite(3), ElementsAre(Sent{3, ErrorMsg("you have invited bob already")}));
  // eve leaves and comes back: still her account's turn.
  room_.Close(2, "closed");
  join(4, "eve", "uid:1002");
  EXPECT_THAT(invite(4), ElementsAre(Sent{4, ErrorMsg("you have invited bob already")}));
  // Other accounts fill bob's pending invitations; the account's one counts no more once its
  // inviter has gone.
  for (ConnId id = 10; id < 10 + kMaxPendingPerTarget; ++id) {
    join(id, "f" + std::to_string(id), "uid:" + std::to_string(2000 + id));
    EXPECT_EQ(invite(id).size(), 2u) << id;
  }
  // The turn ends with the invitation's time.
  now_ += std::chrono::seconds(31);
  room_.ExpireInvitations();
  // At 31 s the first invitation is over, and so are the later ones that filled bob's places,
  // since all were sent at time zero. Connection 4 can therefore invite at once.
  EXPECT_EQ(invite(4).size(), 2u);
  // Answered, it ends at once.
  Send(1, lobby::Decline, R"({"to":"eve"})");
  // eve2 uses the same account as the eve who was just declined. The answer frees the turn for the
  // whole account, not merely for the connection that had asked.
  EXPECT_EQ(invite(3).size(), 2u);
}

TEST_F(RoomTest, TheFirstMessageMustBeAWellFormedName) {
  struct Case {
    std::string message;
    std::string why;
  };
  // The last two rows have the right type but a record that does not fit: a number for the name,
  // and a list instead of an object. In all three the connection is closed on this first mistake.
  const std::vector<Case> cases = {
      {Msg(lobby::Chat, R"({"from":"ann","message":"hi"})"), "the first message must be your name"},
      {Msg(lobby::Name, R"({"name":7})"), "the first message must be a name record"},
      {Msg(lobby::Name, R"(["ann"])"), "the first message must be a name record"},
  };
  ConnId id = 0;
  for (const Case& c : cases) {
    room_.Open(++id);
    const Effects effects = Receive(id, c.message);
    EXPECT_THAT(SentOf(effects), ElementsAre(Sent{id, ErrorMsg(c.why)})) << c.message;
    EXPECT_THAT(Closed(effects), ElementsAre(id));
  }
  room_.Open(++id);
  // Reject is for input that could not even be cut into a message. Before a name is taken it ends
  // the connection at once; a named player is allowed some bad messages first, as
  // RepeatedFaultsEndTheConnection shows.
  const Effects garbage = room_.Reject(id, FramingFault::kNotJson);
  EXPECT_THAT(SentOf(garbage), ElementsAre(Sent{id, ErrorMsg("not a lobby message")}));
  EXPECT_THAT(Closed(garbage), ElementsAre(id));
}

TEST_F(RoomTest, ANameMustComeInTime) {
  room_.Open(1);
  // The test does not move the clock: the room keeps no time for names itself and acts when it is
  // told that the wait is over.
  const Effects late = room_.NameTimeout(1);
  EXPECT_THAT(SentOf(late), ElementsAre(Sent{1, ErrorMsg("no name within 10 seconds")}));
  EXPECT_THAT(Closed(late), ElementsAre(1));

  Connect(2, "ann");
  // The server may report the timeout for a connection whose name has come in the meantime. That
  // must do nothing, or players would be dropped ten seconds after joining.
  const Effects named = room_.NameTimeout(2);
  EXPECT_THAT(named.Of<Delivery>(), IsEmpty());
  EXPECT_THAT(Closed(named), IsEmpty());
}

TEST_F(RoomTest, ChatGoesToEveryoneUnderTheSendersRegisteredName) {
  Connect(1, "ann");
  Connect(2, "bob");
  const std::string as_bob = Msg(lobby::Chat, R"({"from":"bob","message":"hi \u003call\u003e"})");
  EXPECT_THAT(SentOf(Send(2, lobby::Chat, R"({"from":"ann","message":"hi <all>"})")),
              ElementsAre(Sent{1, as_bob}, Sent{2, as_bob}));

  // The client takes each read of up to 1024 bytes as one message: nothing longer goes out.
  const std::string text(1000, '<');
  const Effects too_long = Send(1, lobby::Chat, R"({"from":"ann","message":")" + text + R"("})");
  EXPECT_THAT(SentOf(too_long), ElementsAre(Sent{1, ErrorMsg(kChatTooLong)}));
}

TEST_F(RoomTest, AJoinAsksForTheWelcomeAndRecordQuestionsGoToTheRecordsNotToEveryone) {
  // The query carries the connection to answer and the name it asks about. It is an effect like
  // the others, so the room does not wait for the records.
  EXPECT_THAT(Connect(1, "ann").Of<RecordQuery>(),
              ElementsAre(RecordQuery{1, RecordQuery::Kind::kWelcome, "ann"}));
  Connect(2, "bob");
  for (const auto& [message, kind] :
       {std::pair{"!top", RecordQuery::Kind::kTop}, std::pair{"!me", RecordQuery::Kind::kMe}}) {
    const Effects asked =
        Send(2, lobby::Chat, std::string(R"({"from":"bob","message":")") + message + "\"}");
    EXPECT_THAT(SentOf(asked), IsEmpty()) << message;
    // The question is answered to bob under the name registered for his connection, and it does
    // not show up as chat, not even as an echo to him.
    EXPECT_THAT(asked.Of<RecordQuery>(), ElementsAre(RecordQuery{2, kind, "bob"})) << message;
  }
  // Only the exact words ask; anything else is chat.
  for (const char* chat : {"!top ", " !me", "!TOP", "!top10"}) {
    const Effects said =
        Send(2, lobby::Chat, std::string(R"({"from":"bob","message":")") + chat + "\"}");
    // Two deliveries, to ann and to bob, mean that the words went out as plain chat. A space too
    // many, other capitals or extra characters are enough for that.
    EXPECT_EQ(said.Of<Delivery>().size(), 2u) << chat;
    EXPECT_THAT(said.Of<RecordQuery>(), IsEmpty()) << chat;
  }
}

TEST_F(RoomTest, AResultReachesEveryoneOutOfAGameAndTheMatchsOwnPlayers) {
  AcceptedGame();  // ann and bob
  Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})");
  Connect(3, "cat");
  Connect(4, "dan");
  Connect(5, "eve");
  // dan and eve start a game of their own, g2, and so leave the audience. They are there to show
  // who does not hear the result.
  Send(4, lobby::Invite, R"({"from":"dan","to":"eve"})");
  Send(5, lobby::Accept, R"({"from":"eve","to":"dan"})");
  Send(4, lobby::StartGame, R"({"to":"","game_id":"g2"})");  // dan and eve play on
  match::MatchResult ended;
  ended.game_id = "g1";
  ended.names = {"ann", "bob"};
  ended.score = {5, 3};
  ended.winner = 0;
  // A rating move holds the values before and after, from which the line derives its signed
  // difference: 1500 to 1516 reads "1516 +16" and 1500 to 1484 reads "1484 -16".
  ended.ratings = {match::RatingMove{1500, 1516}, match::RatingMove{1500, 1484}};
  const std::string result = Announcement("ann beat bob 5-3 (ann 1516 +16, bob 1484 -16)");
  // Its players are back, hear who plays still, and hear the result with everyone else.
  const std::string back = Playing(lobby::BackInLobby, R"("ann","bob")");
  const std::string playing = Playing(lobby::InMatchNow, R"("dan","eve")");
  // ann and bob are put back in the lobby before the messages go out, so they are in the audience
  // for all of them; cat, who never left, needs no new list of those playing. dan and eve are
  // still in g2 and hear nothing.
  EXPECT_THAT(SentOf(room_.MatchEnded(ended)),
              ElementsAre(Sent{1, back}, Sent{2, back}, Sent{3, back}, Sent{1, playing},
                          Sent{2, playing}, Sent{1, result}, Sent{2, result}, Sent{3, result}));
  // Their names, due from clients that outlived the match, are no fault.
  EXPECT_THAT(SentOf(Send(2, lobby::Name, R"({"name":"bob"})")), IsEmpty());
  // The excuse covers one name message for each returning player. The second is an ordinary
  // mistake, because bob is no longer expected to report back.
  EXPECT_THAT(SentOf(Send(2, lobby::Name, R"({"name":"bob"})")),
              ElementsAre(Sent{2, ErrorMsg("you have a name already")}));
  EXPECT_THAT(SentOf(Send(3, lobby::Invite, R"({"from":"cat","to":"ann"})")),
              ElementsAre(Sent{1, Msg(lobby::Invite, R"({"from":"cat","to":"ann"})")},
                          Sent{3, Msg(lobby::PendingInvite, R"({"recipient":"ann"})")}));
  // A match nobody won is no news.
  ended.winner.reset();
  ended.ending = match::Ending::kTimeout;
  EXPECT_THAT(SentOf(room_.MatchEnded(ended)), IsEmpty());
}

TEST_F(RoomTest, InvitationsGoOnlyToPresentPlayersOutOfAGame) {
  AcceptedGame();  // ann and bob
  Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})");
  Connect(3, "cat");
  Connect(4, "dan");
  Connect(5, "fay");
  struct Case {
    std::string invite;
    std::vector<Sent> sent;
  };
  // The rows run in order as cat's messages, and the third relies on the first: dan has been
  // invited by then. A name that could never be valid, as the one with a space, is answered
  // without repeating it, while eve, merely absent, is named in the reply.
  const std::vector<Case> cases = {
      {R"({"from":"dan","to":"dan"})",  // a spoofed From changes nothing
       {{4, Msg(lobby::Invite, R"({"from":"cat","to":"dan"})")},
        {3, Msg(lobby::PendingInvite, R"({"recipient":"dan"})")}}},
      {"{\"from\": \"cat\",\r\n\t\"to\" : \"fay\" }\n",  // white space in the record
       {{5, Msg(lobby::Invite, R"({"from":"cat","to":"fay"})")},
        {3, Msg(lobby::PendingInvite, R"({"recipient":"fay"})")}}},
      {R"({"from":"cat","to":"dan"})", {{3, ErrorMsg("you have invited dan already")}}},
      {R"({"from":"cat","to":"eve"})", {{3, ErrorMsg("no player named eve")}}},
      {R"({"from":"cat","to":"no body"})", {{3, ErrorMsg("no such player")}}},
      {R"({"from":"cat","to":"cat"})", {{3, ErrorMsg("you cannot invite yourself")}}},
      {R"({"from":"cat","to":"ann"})", {{3, ErrorMsg("ann is in a game")}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SentOf(Send(3, lobby::Invite, c.invite)), c.sent) << c.invite;
  }
}

TEST_F(RoomTest, OnlyThePendingInvitationCanBeAccepted) {
  Connect(1, "ann");
  Connect(2, "bob");
  Connect(3, "cat");
  Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
  // cat pretends to be bob.
  EXPECT_THAT(SentOf(Send(3, lobby::Accept, R"({"from":"bob","to":"ann"})")),
              ElementsAre(Sent{3, ErrorMsg("no invitation from ann")}));
  // The invitation went from ann to bob, so it counts for that pair alone: cat cannot use it, and
  // bob cannot use it against someone who has not invited him.
  EXPECT_THAT(SentOf(Send(2, lobby::Accept, R"({"from":"bob","to":"cat"})")),
              ElementsAre(Sent{2, ErrorMsg("no invitation from cat")}));
  // The game is g1 although two acceptances failed before: an id is drawn only when there is an
  // invitation to accept. The accepter gets no message here; bob hears the id when ann starts the
  // game.
  EXPECT_THAT(SentOf(Send(2, lobby::Accept, R"({"from":"x","to":"ann"})")),
              ElementsAre(Sent{1, Msg(lobby::Accepted, R"({"accepter":"bob","game_id":"g1"})")}));
  // The invitation is used up.
  EXPECT_THAT(SentOf(Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})")),
              ElementsAre(Sent{2, ErrorMsg("no invitation from ann")}));
}

TEST_F(RoomTest, ADeclineTellsTheInviter) {
  Connect(1, "ann");
  Connect(2, "bob");
  Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
  // The record says that ann declines her own invitation. The room puts bob in as the sender and
  // uses "to" alone to find the inviter.
  EXPECT_THAT(SentOf(Send(2, lobby::Decline, R"({"from":"ann","to":"ann"})")),
              ElementsAre(Sent{1, Msg(lobby::Decline, R"({"from":"bob","to":"ann"})")}));
  EXPECT_THAT(SentOf(Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})")),
              ElementsAre(Sent{2, ErrorMsg("no invitation from ann")}));
}

TEST_F(RoomTest, OnlyTheInviterStartsTheGameAndBothAreThenInIt) {
  AcceptedGame();
  Connect(3, "cat");
  // The wording is the same for a game that is another's to start, for an unknown id and for a
  // game already started, so the reply does not tell an accepter more than that he cannot start
  // it.
  EXPECT_THAT(SentOf(Send(2, lobby::StartGame, R"({"to":"ann","game_id":"g1"})")),
              ElementsAre(Sent{2, ErrorMsg("you have no accepted game with that id")}));
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g2"})")),
              ElementsAre(Sent{1, ErrorMsg("you have no accepted game with that id")}));
  // ann gets no reply of her own: she asked for the start and is in the game from here on. bob
  // gets the id he needs, and cat, the whole audience, gets the news of who plays and the line to
  // watch.
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})")),
              ElementsAre(Sent{2, Msg(lobby::StartGame, R"({"to":"bob","game_id":"g1"})")},
                          Sent{3, Playing(lobby::InMatch, R"("ann","bob")")},
                          Sent{3, Announcement("ann vs bob started: /watch g1")}));
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})")),
              ElementsAre(Sent{1, ErrorMsg("you have no accepted game with that id")}));

  // Players in a game see nothing more of the lobby but still hold their names.
  const std::string chat = Msg(lobby::Chat, R"({"from":"cat","message":"hi"})");
  EXPECT_THAT(SentOf(Send(3, lobby::Chat, R"({"from":"cat","message":"hi"})")),
              ElementsAre(Sent{3, chat}));
  // Players in a game are listed as present, and a separate message then tells which of them are
  // playing. Of those already here only cat hears that dan has joined.
  EXPECT_THAT(SentOf(Connect(4, "dan")),
              ElementsAre(Sent{4, Msg(lobby::CurrentlyConnected,
                                      R"({"players":["ann","bob","cat","dan"]})")},
                          Sent{3, Msg(lobby::Connect, R"({"from":"dan"})")},
                          Sent{4, Playing(lobby::InMatchNow, R"("ann","bob")")}));
}

TEST_F(RoomTest, StartingAGameCancelsTheOtherAcceptedGamesOfBothPlayers) {
  AcceptedGame();  // g1: ann and bob
  Connect(3, "cat");
  Send(1, lobby::Invite, R"({"from":"ann","to":"cat"})");
  Send(3, lobby::Accept, R"({"from":"cat","to":"ann"})");  // g2: ann and cat
  // cat learns first that her game with ann is off, then that ann plays bob. ann is not told,
  // since it was her own start that ended g2.
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})")),
              ElementsAre(Sent{3, ErrorMsg("ann is in another game")},
                          Sent{3, Msg(lobby::GameOff, R"({"to":"cat","game_id":"g2"})")},
                          Sent{2, Msg(lobby::StartGame, R"({"to":"bob","game_id":"g1"})")},
                          Sent{3, Playing(lobby::InMatch, R"("ann","bob")")},
                          Sent{3, Announcement("ann vs bob started: /watch g1")}));
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g2"})")),
              ElementsAre(Sent{1, ErrorMsg("you have no accepted game with that id")}));
}

TEST_F(RoomTest, AnUnansweredInvitationExpiresAsADeclineFromTheInvitedPlayer) {
  Connect(1, "ann");
  Connect(2, "bob");
  Connect(3, "cat");
  const std::string to_bob = R"({"from":"ann","to":"bob"})";
  Send(1, lobby::Invite, to_bob);
  EXPECT_THAT(SentOf(Send(1, lobby::Invite, to_bob)),
              ElementsAre(Sent{1, ErrorMsg("you have invited bob already")}));
  now_ += std::chrono::seconds(10);
  Send(1, lobby::Invite, R"({"from":"ann","to":"cat"})");
  Send(3, lobby::Invite, R"({"from":"cat","to":"bob"})");  // another inviter, no duplicate
  // Three invitations are open, one from 0 s and two from 10 s. The next expiry is the earliest
  // deadline, 30 s, which is when the server has to call ExpireInvitations.
  EXPECT_EQ(room_.NextExpiry(), Room::Clock::time_point{} + std::chrono::seconds(30));

  now_ += std::chrono::seconds(19);
  // At 29 s nothing is due yet, and one second later the invitation goes: the deadline itself
  // already counts as expired. Calling early is harmless.
  EXPECT_THAT(SentOf(room_.ExpireInvitations()), IsEmpty());
  now_ += std::chrono::seconds(1);
  const Effects expired = room_.ExpireInvitations();
  // The inviter's client gets the same record as for a real decline and needs no special case.
  // bob, who never answered, is not told.
  EXPECT_THAT(SentOf(expired),
              ElementsAre(Sent{1, Msg(lobby::Decline, R"({"from":"bob","to":"ann"})")}));
  ASSERT_EQ(expired.Of<program::LogEntry>().size(), 1u);
  EXPECT_EQ(program::FormatEntry(expired.Of<program::LogEntry>().front()),
            "level=info msg=\"invitation expired\" name=ann conn=1 to=bob");
  EXPECT_THAT(SentOf(Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})")),
              ElementsAre(Sent{2, ErrorMsg("no invitation from ann")}));

  // Expired, it can be sent again; the later ones expire in their turn, the older first.
  EXPECT_THAT(SentOf(Send(1, lobby::Invite, to_bob)),
              ElementsAre(Sent{2, Msg(lobby::Invite, to_bob)},
                          Sent{1, Msg(lobby::PendingInvite, R"({"recipient":"bob"})")}));
  // The time is 40 s, so the two invitations of 10 s are due. The one ann has just sent again
  // dates from 30 s and would last until 60 s, so it is still there to be accepted below.
  now_ += std::chrono::seconds(10);
  EXPECT_THAT(SentOf(room_.ExpireInvitations()),
              ElementsAre(Sent{1, Msg(lobby::Decline, R"({"from":"cat","to":"ann"})")},
                          Sent{3, Msg(lobby::Decline, R"({"from":"bob","to":"cat"})")}));

  // An accepted invitation is gone and never expires as a Decline; only its game, not started,
  // expires.
  Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})");
  now_ += std::chrono::seconds(60);
  // The acceptance at 40 s made g1, and at 100 s that is long overdue. Had the invitation been
  // left behind, a Decline would show up here beside the four messages about the game.
  EXPECT_THAT(SentOf(room_.ExpireInvitations()), ElementsAreArray(Expired("g1")));
  EXPECT_EQ(room_.NextExpiry(), std::nullopt);
}

TEST_F(RoomTest, APlayerHasAFewInvitationsPendingAtMostAndTheBoundFreesAsTheyEnd) {
  Connect(1, "bob");
  const std::vector<std::string> names = {"ann", "cat", "dan", "eve", "fay", "gus", "hal", "ivy"};
  // Ids start at 2 because bob has 1, so names[i] is connection i + 2: ann is 2 and ivy is 9. The
  // rows below and the lookup in the loop count on this.
  for (std::size_t i = 0; i < names.size(); ++i) Connect(static_cast<ConnId>(i + 2), names[i]);
  const auto invite = [](const std::string& from, const std::string& to) {
    return R"({"from":")" + from + R"(","to":")" + to + R"("})";
  };
  const auto delivered = [&](ConnId from, const std::string& name) {
    return std::vector<Sent>{{1, Msg(lobby::Invite, invite(name, "bob"))},
                             {from, Msg(lobby::PendingInvite, R"({"recipient":"bob"})")}};
  };
  const auto refused = [](ConnId from) {
    return std::vector<Sent>{{from, ErrorMsg("bob has too many invitations")}};
  };
  struct Case {
    std::string what;
    std::function<void()> before;  // frees a place, or nothing
    ConnId inviter;
    std::vector<Sent> sent;
  };
  const auto answer = [&](int type, const std::string& to) {
    // type and to are copied into the inner lambda since it runs later, when the parameters of
    // answer no longer exist.
    return [&, type, to] { Send(1, type, R"({"from":"bob","to":")" + to + R"("})"); };
  };
  // The rows follow one another in one room. Five invitations fill bob's places and gus is
  // refused; ann's decline lets gus in, cat's acceptance lets hal in, and dan's departure lets ivy
  // in. A repeated invitation is reported as a repeat even while bob is full.
  const std::vector<Case> cases = {
      {"first", [] {}, 2, delivered(2, "ann")},
      {"second", [] {}, 3, delivered(3, "cat")},
      {"third", [] {}, 4, delivered(4, "dan")},
      {"fourth", [] {}, 5, delivered(5, "eve")},
      {"fifth", [] {}, 6, delivered(6, "fay")},
      {"sixth", [] {}, 7, refused(7)},
      {"repeat of a pending one", [] {}, 2, {{2, ErrorMsg("you have invited bob already")}}},
      {"after a decline", answer(lobby::Decline, "ann"), 7, delivered(7, "gus")},
      {"full again", [] {}, 8, refused(8)},
      {"after an acceptance", answer(lobby::Accept, "cat"), 8, delivered(8, "hal")},
      {"full once more", [] {}, 9, refused(9)},
      {"after the inviter left", [&] { room_.Close(4, "closed"); }, 9, delivered(9, "ivy")},
      {"after they expire",
       [&] {
         // The clock has stood still until now, so all five pending invitations date from time
         // zero and expire together, which frees every place.
         now_ += std::chrono::seconds(30);
         room_.ExpireInvitations();
       },
       2, delivered(2, "ann")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const std::string name = c.inviter == 1 ? "bob" : names[c.inviter - 2];
    EXPECT_EQ(SentOf(Send(c.inviter, lobby::Invite, invite(name, "bob"))), c.sent);
  }
  // The bound is the invited player's: a refused inviter can still invite others.
  EXPECT_THAT(SentOf(Send(9, lobby::Invite, invite("ivy", "ann"))),
              ElementsAre(Sent{2, Msg(lobby::Invite, invite("ivy", "ann"))},
                          Sent{9, Msg(lobby::PendingInvite, R"({"recipient":"ann"})")}));
}

TEST_F(RoomTest, AnAcceptedGameNotStartedInTimeIsForgottenAndBothPlayersAreTold) {
  AcceptedGame();  // g1 at 0 s: ann invited, bob accepted
  Connect(3, "cat");
  Connect(4, "dan");
  const auto at = [](int seconds) {
    return Room::Clock::time_point{} + std::chrono::seconds(seconds);
  };
  const auto accept = [&](ConnId inviter, ConnId accepter, const std::string& from,
                          const std::string& to) {
    Send(inviter, lobby::Invite, R"({"from":")" + from + R"(","to":")" + to + R"("})");
    Send(accepter, lobby::Accept, R"({"from":")" + to + R"(","to":")" + from + R"("})");
  };
  const auto start = [&](ConnId inviter, const std::string& game) {
    return SentOf(Send(inviter, lobby::StartGame, R"({"to":"","game_id":")" + game + R"("})"));
  };
  // The reply is addressed to connection 1, so this value fits only the starts that ann tries.
  const std::vector<Sent> no_game = {{1, ErrorMsg("you have no accepted game with that id")}};
  now_ = at(10);
  // Invited and accepted at 10 s, so g2 is due at 40 s. The next expiry stays at 30 s, as g1 comes
  // first.
  accept(3, 4, "cat", "dan");  // g2
  EXPECT_EQ(room_.NextExpiry(), at(30));

  now_ = at(29);
  EXPECT_THAT(SentOf(room_.ExpireInvitations()), IsEmpty());
  now_ = at(30);
  const Effects expired = room_.ExpireInvitations();
  EXPECT_THAT(SentOf(expired), ElementsAreArray(Expired("g1")));
  ASSERT_EQ(expired.Of<program::LogEntry>().size(), 1u);
  EXPECT_EQ(program::FormatEntry(expired.Of<program::LogEntry>().front()),
            "level=info msg=\"accepted game expired\" name=ann conn=1 game=g1 with=bob");
  EXPECT_EQ(room_.NextExpiry(), at(40));
  // After the expiry the id is unknown, so ann cannot start a game that bob has been told is off.
  EXPECT_EQ(start(1, "g1"), no_game);

  // A game started in time does not expire.
  EXPECT_THAT(start(3, "g2"),
              ElementsAre(Sent{4, Msg(lobby::StartGame, R"({"to":"dan","game_id":"g2"})")},
                          Sent{1, Playing(lobby::InMatch, R"("cat","dan")")},
                          Sent{2, Playing(lobby::InMatch, R"("cat","dan")")},
                          Sent{1, Announcement("cat vs dan started: /watch g2")},
                          Sent{2, Announcement("cat vs dan started: /watch g2")}));
  EXPECT_EQ(room_.NextExpiry(), std::nullopt);

  // A newer acceptance of the same players takes the older's place and its own deadline.
  accept(1, 2, "ann", "bob");  // g3, due at 60 s
  now_ = at(45);
  accept(1, 2, "ann", "bob");  // g4, due at 75 s
  // Only g4 is left, with a deadline of its own, 45 s plus 30 s. If g3 had been kept, this would
  // be 60 s, and both players would be told at that time that a game they had replaced was off.
  EXPECT_EQ(room_.NextExpiry(), at(75));
  now_ = at(60);
  EXPECT_THAT(SentOf(room_.ExpireInvitations()), IsEmpty());
  now_ = at(75);
  EXPECT_THAT(SentOf(room_.ExpireInvitations()), ElementsAreArray(Expired("g4")));
  EXPECT_EQ(start(1, "g4"), no_game);
  EXPECT_EQ(room_.NextExpiry(), std::nullopt);
}

TEST_F(RoomTest, APlayerInAGameStaysListedIsBusyAndComesBackWithItsName) {
  AcceptedGame();  // ann and bob
  Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})");
  Connect(3, "cat");
  EXPECT_THAT(SentOf(Send(3, lobby::Invite, R"({"from":"cat","to":"bob"})")),
              ElementsAre(Sent{3, ErrorMsg("bob is in a game")}));

  // bob's connection outlived the game: its name again says it is back, and only for bob;
  // everyone hears it, and bob hears who plays still.
  const Effects back = Send(2, lobby::Name, R"({"name":"bob"})");
  // The news that bob is back goes to everyone out of a game, bob included. He alone then gets the
  // list of those still playing, because he heard nothing while he was in the match. ann has not
  // reported back and stays busy.
  EXPECT_THAT(SentOf(back), ElementsAre(Sent{2, Playing(lobby::BackInLobby, R"("bob")")},
                                        Sent{3, Playing(lobby::BackInLobby, R"("bob")")},
                                        Sent{2, Playing(lobby::InMatchNow, R"("ann")")}));
  ASSERT_EQ(back.Of<program::LogEntry>().size(), 1u);
  EXPECT_EQ(program::FormatEntry(back.Of<program::LogEntry>().front()),
            "level=info msg=\"back from its game\" name=bob conn=2");
  EXPECT_THAT(SentOf(Send(3, lobby::Invite, R"({"from":"cat","to":"bob"})")),
              ElementsAre(Sent{2, Msg(lobby::Invite, R"({"from":"cat","to":"bob"})")},
                          Sent{3, Msg(lobby::PendingInvite, R"({"recipient":"bob"})")}));
  EXPECT_THAT(SentOf(Send(3, lobby::Invite, R"({"from":"cat","to":"ann"})")),
              ElementsAre(Sent{3, ErrorMsg("ann is in a game")}));
  EXPECT_THAT(SentOf(Send(2, lobby::Name, R"({"name":"bob"})")),
              ElementsAre(Sent{2, ErrorMsg("you have a name already")}));
}

TEST_F(RoomTest, ANewerAcceptanceOfTheSamePlayersReplacesTheOlder) {
  AcceptedGame();  // g1
  Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
  Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})");  // g2
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})")),
              ElementsAre(Sent{1, ErrorMsg("you have no accepted game with that id")}));
  // The start succeeds with a single message, to bob, since nobody else is here. Neither player is
  // told that g1 was replaced.
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g2"})")),
              ElementsAre(Sent{2, Msg(lobby::StartGame, R"({"to":"bob","game_id":"g2"})")}));
}

TEST(RoomLink, TheGameServerHearsOfAGameFromItsAcceptanceUntilItIsOffOrPlayed) {
  // A room of its own for each case: ann (1) and bob (2) have agreed on game g1.
  struct Lobby {
    int ids = 0;
    Room::Clock::time_point now{};
    MemoryNameOwners names;
    // The lambdas hold this, so a Lobby must stay where it was built. The loop below makes a new
    // one for each case and hands it to the steps by reference.
    Room room{[this] {
                return support::Result<std::string>{"g" + std::to_string(++ids), {}};
              },
              [this] { return now; }, std::chrono::seconds(30)};

    // Returns the effects unsettled, which is fine for messages of a named player. Connect is the
    // one that has to settle a claim.
    Effects Send(ConnId id, int type, std::string_view json) {
      return room.Receive(id, Msg(type, json));
    }
    Effects Connect(ConnId id, std::string_view name) {
      room.Open(id);
      return Settled(room, names,
                     Send(id, lobby::Name, R"({"name":")" + std::string(name) + R"("})"));
    }
    Effects Agree(ConnId inviter, std::string_view from, ConnId accepter, std::string_view to) {
      Send(inviter, lobby::Invite,
           R"({"from":")" + std::string(from) + R"(","to":")" + std::string(to) + R"("})");
      return Send(accepter, lobby::Accept,
                  R"({"from":")" + std::string(to) + R"(","to":")" + std::string(from) + R"("})");
    }
    Effects Start() { return Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})"); }
  };
  const auto result = [](const char* game_id) {
    match::MatchResult ended;
    ended.game_id = game_id;
    ended.names = {"ann", "bob"};
    ended.winner = 0;
    return ended;
  };
  struct Step {
    std::function<Effects(Lobby&)> act;
    std::vector<std::string> heard;
  };
  // A void is sent when the game server still holds a game that will not be finished: expired,
  // replaced, called off, or started and then left by both. After MatchEnded the game is simply
  // gone, and later departures send nothing. A started game stays in the held list while it is
  // played, as the last case shows.
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> held;  // what a new link would be told, at the end
  } cases[] = {
      {"accepted", {}, {"+g1 ann bob"}},
      {"expired",
       {{[](Lobby& l) {
           l.now += kAcceptedGameLifetime;
           return l.room.ExpireInvitations();
         },
         {"-g1"}}},
       {}},
      {"the accepter leaves before the start",
       {{[](Lobby& l) { return l.room.Close(2, "gone"); }, {"-g1"}}},
       {}},
      {"accepted again",
       {{[](Lobby& l) { return l.Agree(1, "ann", 2, "bob"); }, {"+g2 ann bob", "-g1"}}},
       {"+g2 ann bob"}},
      {"started, then both are back or gone",
       {{[](Lobby& l) { return l.Start(); }, {}},
        {[](Lobby& l) { return l.Send(2, lobby::Name, R"({"name":"bob"})"); }, {}},
        {[](Lobby& l) { return l.room.Close(1, "gone"); }, {"-g1"}}},
       {}},
      {"started and played",
       {{[](Lobby& l) { return l.Start(); }, {}},
        {[&](Lobby& l) { return l.room.MatchEnded(result("g1")); }, {}},
        {[](Lobby& l) { return l.room.Close(1, "gone"); }, {}},
        {[](Lobby& l) { return l.room.Close(2, "gone"); }, {}}},
       {}},
      {"a result for a game the lobby does not hold changes nothing",
       {{[&](Lobby& l) { return l.room.MatchEnded(result("g7")); }, {}}},
       {"+g1 ann bob"}},
      {"starting voids the players' other accepted games",
       {{[](Lobby& l) {
           l.Connect(3, "cat");
           return l.Agree(3, "cat", 2, "bob");
         },
         {"+g2 cat bob"}},
        {[](Lobby& l) { return l.Start(); }, {"-g2"}}},
       {"+g1 ann bob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lobby l;
    l.Connect(1, "ann");
    l.Connect(2, "bob");
    EXPECT_THAT(LinkNotices(l.Agree(1, "ann", 2, "bob")), ElementsAre("+g1 ann bob"));
    // The steps run on the same lobby, one after the other, and each is compared on its own, so a
    // void that comes one step too early or too late is noticed.
    for (const Step& step : c.steps) EXPECT_EQ(LinkNotices(step.act(l)), step.heard);
    Effects held;
    // The games are put into an Effects so that the same helper can print them. This is what has
    // to be told to a game server that connects later and has missed the earlier announcements.
    for (server_link::Announcement& game : l.room.HeldGames()) held.Add(std::move(game));
    EXPECT_EQ(LinkNotices(held), c.held);
  }
}

// The effects of a step in their order, log lines left out: "+g1" and "-g1" for what the game
// server hears, "to 1" for a delivery, "close 1", "ask 1" and "claim 1".
std::vector<std::string> Order(const Effects& effects) {
  std::vector<std::string> order;
  // A kind of effect that is not named here gives an empty string, which the loop below skips. A
  // new kind would therefore go unnoticed until it is added to this list.
  const auto of = [](const Effect& effect) -> std::string {
    if (const auto* game = std::get_if<server_link::Announcement>(&effect)) {
      return "+" + game->game_id;
    }
    if (const auto* game = std::get_if<server_link::Void>(&effect)) return "-" + game->game_id;
    if (const auto* d = std::get_if<Delivery>(&effect)) return "to " + std::to_string(d->to);
    if (const auto* c = std::get_if<Closing>(&effect)) return "close " + std::to_string(c->id);
    if (const auto* q = std::get_if<RecordQuery>(&effect)) return "ask " + std::to_string(q->to);
    if (const auto* c = std::get_if<NameClaim>(&effect)) return "claim " + std::to_string(c->id);
    return {};
  };
  for (const Effect& effect : effects.steps) {
    if (std::string one = of(effect); !one.empty()) order.push_back(std::move(one));
  }
  return order;
}

// The server carries effects out in the room's order: the game server hears of a game before
// any player, and of a game that is off before its players; a close follows what it closes on.
TEST_F(RoomTest, EffectsComeInTheOrderTheyAreToBeCarriedOut) {
  struct Case {
    std::string what;
    std::function<Effects()> step;
    std::vector<std::string> order;
  };
  // In the start that calls off g2, cy gets four messages: the reason and the GameOff before bob's
  // StartGame, then who is playing and the announcement. In the newer acceptance the old game is
  // voided before the new one is announced, so the game server never holds two games for the same
  // pair.
  const std::vector<Case> cases = {
      {"a newcomer asks who owns its name",
       [&] {
         // Sent to the room directly because the fixture's Receive would settle the claim, and
         // there would be nothing left to see.
         room_.Open(1);
         return room_.Receive(1, Msg(lobby::Name, R"({"name":"ann"})"));
       },
       {"claim 1"}},
      {"a name in use",
       [&] {
         Connect(1, "ann");
         return Connect(2, "ann");
       },
       {"to 2", "close 2"}},
      {"an acceptance",
       [&] {
         Connect(1, "ann");
         Connect(2, "bob");
         Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
         return Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})");
       },
       {"+g1", "to 1"}},
      {"a newer acceptance between the same players",
       [&] {
         AcceptedGame();
         Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
         return Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})");
       },
       {"-g1", "+g2", "to 1"}},
      {"a start that calls off the other game of a player",
       [&] {
         AcceptedGame();
         Connect(3, "cy");
         Send(3, lobby::Invite, R"({"from":"cy","to":"bob"})");
         Send(2, lobby::Accept, R"({"from":"bob","to":"cy"})");  // g2
         return Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})");
       },
       {"-g2", "to 3", "to 3", "to 2", "to 3", "to 3"}},
      {"an accepted game not started in time",
       [&] {
         AcceptedGame();
         now_ += std::chrono::seconds(31);
         return room_.ExpireInvitations();
       },
       {"-g1", "to 1", "to 1", "to 2", "to 2"}},
      {"a player of a started game leaves after the other",
       [&] {
         AcceptedGame();
         Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})");
         Connect(3, "cy");
         // bob leaving does not void g1 yet, as ann may still be playing it. Her departure does,
         // and the game server hears of it before cy is told that she has gone.
         room_.Close(2, "closed");
         return room_.Close(1, "closed");
       },
       {"-g1", "to 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ids_ = 0;  // each case's games are g1, g2, ...
    EXPECT_THAT(Order(c.step()), ElementsAreArray(c.order));
    // Closes whoever the case left behind. Not every case uses all three ids, and closing one that
    // is unknown has no effect.
    for (ConnId id = 1; id <= 3; ++id) room_.Close(id, "closed");
  }
}

TEST_F(RoomTest, ReadsRecordsWithWhiteSpaceBetweenTokens) {
  room_.Open(1);
  // JSON allows four white space characters between tokens, and the records in this test use each
  // in turn: spaces here, then tabs, line feeds and carriage returns. What the room sends on is
  // always the compact form, as it writes the record anew.
  EXPECT_THAT(SentOf(Receive(1, Msg(lobby::Name, " { \"name\" : \"ann\" } "))),
              ElementsAre(Sent{1, Msg(lobby::CurrentlyConnected, R"({"players":["ann"]})")}));
  Connect(2, "bob");
  Connect(3, "cat");
  const std::string chat = Msg(lobby::Chat, R"({"from":"ann","message":"hi"})");
  EXPECT_THAT(SentOf(Send(1, lobby::Chat, R"({"from": "ann", "message": "hi"})")),
              ElementsAre(Sent{1, chat}, Sent{2, chat}, Sent{3, chat}));
  Send(1, lobby::Invite, R"({"from":"ann","to":"cat"})");
  EXPECT_THAT(
      SentOf(Send(3, lobby::Decline, "\t{\t\"from\"\t:\t\"cat\"\t,\t\"to\"\t:\t\"ann\"\t}\t")),
      ElementsAre(Sent{1, Msg(lobby::Decline, R"({"from":"cat","to":"ann"})")}));
  Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
  EXPECT_THAT(
      SentOf(Send(2, lobby::Accept, "\n{\n\"from\"\n:\n\"bob\"\n,\n\"to\"\n:\n\"ann\"\n}\n")),
      ElementsAre(Sent{1, Msg(lobby::Accepted, R"({"accepter":"bob","game_id":"g1"})")}));
  EXPECT_THAT(
      SentOf(Send(1, lobby::StartGame, "\r{\r\"to\"\r:\r\"\"\r,\r\"game_id\"\r:\r\"g1\"\r}\r")),
      ElementsAre(Sent{2, Msg(lobby::StartGame, R"({"to":"bob","game_id":"g1"})")},
                  Sent{3, Playing(lobby::InMatch, R"("ann","bob")")},
                  Sent{3, Announcement("ann vs bob started: /watch g1")}));
}

// An id source that hands out an id still held keeps the game that holds it whole.
TEST(RoomGameIds, AnIdStillInUseIsNotGivenToASecondGame) {
  const struct {
    const char* name;
    bool first_started;  // g1 is being played, not only accepted, when the id comes again
  } cases[] = {{"accepted", false}, {"started", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source repeats g1 for the second game and then moves on to g2. The list holds just the
    // three ids that are drawn, so one draw more would read from an empty vector.
    std::vector<std::string> ids = {"g1", "g1", "g2"};
    Room::Clock::time_point now{};
    MemoryNameOwners names;
    Room room{[&] {
                std::string id = ids.front();
                ids.erase(ids.begin());
                return support::Result<std::string>{std::move(id), {}};
              },
              [&] { return now; }, std::chrono::seconds(30)};
    const auto send = [&](ConnId id, int type, std::string_view json) {
      return Settled(room, names, room.Receive(id, Msg(type, json)));
    };
    const std::vector<std::string> players = {"ann", "bob", "cat", "dan"};
    for (ConnId id = 1; id <= 4; ++id) {
      room.Open(id);
      send(id, lobby::Name, R"({"name":")" + players[id - 1] + R"("})");
    }
    send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
    send(2, lobby::Accept, R"({"from":"bob","to":"ann"})");  // g1
    const std::string start = R"({"to":"","game_id":"g1"})";
    if (c.first_started) send(1, lobby::StartGame, start);

    send(3, lobby::Invite, R"({"from":"cat","to":"dan"})");
    const Effects refused = send(4, lobby::Accept, R"({"from":"dan","to":"cat"})");
    // Only the accepter is told, in the form of an ordinary error, and the game server hears
    // nothing. An announcement here would make two games share one id.
    EXPECT_THAT(
        SentOf(refused),
        ElementsAre(Sent{4, ErrorMsg("the lobby could not make a game, please try again")}));
    EXPECT_THAT(refused.Of<server_link::Announcement>(), IsEmpty());

    if (!c.first_started) {
      // g1 still belongs to ann and bob and can be started as if nothing had happened. In the
      // other case it has been started above, so from here on both cases have it in play.
      EXPECT_THAT(SentOf(send(1, lobby::StartGame, start)),
                  ElementsAre(Sent{2, Msg(lobby::StartGame, R"({"to":"bob","game_id":"g1"})")},
                              Sent{3, Playing(lobby::InMatch, R"("ann","bob")")},
                              Sent{4, Playing(lobby::InMatch, R"("ann","bob")")},
                              Sent{3, Announcement("ann vs bob started: /watch g1")},
                              Sent{4, Announcement("ann vs bob started: /watch g1")}));
    }
    // Asked again, dan gets the next id; expiry and departures then find every game they hold.
    send(3, lobby::Invite, R"({"from":"cat","to":"dan"})");
    EXPECT_THAT(SentOf(send(4, lobby::Accept, R"({"from":"dan","to":"cat"})")),
                ElementsAre(Sent{3, Msg(lobby::Accepted, R"({"accepter":"dan","game_id":"g2"})")}));
    now += kAcceptedGameLifetime;
    // g2 alone expires, because g1 has been started. Had the repeated id overwritten an entry, the
    // expiry or the departures below would come upon a game that is no longer the one they look
    // for.
    EXPECT_THAT(room.ExpireInvitations().Of<server_link::Void>(),
                ElementsAre(server_link::Void{"g2"}));
    for (ConnId id = 1; id <= 4; ++id) room.Close(id, "gone");
    EXPECT_EQ(room.PlayerCount(), 0u);
  }
}

TEST_F(RoomTest, TheLobbyAnnouncesAStartedGameToEveryoneOutOfAGame) {
  Connect(1, "cat");
  Connect(2, "dan");
  Send(1, lobby::Invite, R"({"from":"cat","to":"dan"})");
  Send(2, lobby::Accept, R"({"from":"dan","to":"cat"})");  // g1
  Connect(3, "eve");
  EXPECT_THAT(SentOf(Send(1, lobby::StartGame, R"({"to":"","game_id":"g1"})")),
              ElementsAre(Sent{2, Msg(lobby::StartGame, R"({"to":"dan","game_id":"g1"})")},
                          Sent{3, Playing(lobby::InMatch, R"("cat","dan")")},
                          Sent{3, Announcement("cat vs dan started: /watch g1")}));

  Connect(4, "ann");
  Connect(5, "<b>");
  Send(4, lobby::Invite, R"({"from":"ann","to":"<b>"})");
  Send(5, lobby::Accept, R"({"from":"<b>","to":"ann"})");  // g2
  room_.Open(6);                                           // not named yet: hears nothing
  EXPECT_THAT(
      SentOf(Send(4, lobby::StartGame, R"({"to":"","game_id":"g2"})")),
      ElementsAre(Sent{5, Msg(lobby::StartGame, R"({"to":"\u003cb\u003e","game_id":"g2"})")},
                  Sent{3, Playing(lobby::InMatch, R"("ann","\u003cb\u003e")")},
                  Sent{3, Announcement("ann vs <b> started: /watch g2")}));
}

TEST_F(RoomTest, LeavingIsAnnouncedAndDropsThePlayersInvitations) {
  Connect(1, "ann");
  Connect(2, "bob");
  Send(1, lobby::Invite, R"({"from":"ann","to":"bob"})");
  const Effects left = room_.Close(1, "reset");
  EXPECT_THAT(SentOf(left), ElementsAre(Sent{2, Msg(lobby::Disconnect, R"({"from":"ann"})")}));
  EXPECT_THAT(Closed(left), IsEmpty());
  ASSERT_EQ(left.Of<program::LogEntry>().size(), 1u);
  EXPECT_EQ(program::FormatEntry(left.Of<program::LogEntry>().front()),
            "level=info msg=left name=ann conn=1 why=reset");
  // The server may report the same closed connection twice; the second report finds nobody and
  // must not announce another departure.
  EXPECT_THAT(SentOf(room_.Close(1, "reset")), IsEmpty());

  Connect(3, "ann");  // the name is free again, the old invitation is not back
  // Invitations belong to the connection that sent them, not to the name. The new ann has invited
  // nobody, so bob cannot accept what the earlier one had sent.
  EXPECT_THAT(SentOf(Send(2, lobby::Accept, R"({"from":"bob","to":"ann"})")),
              ElementsAre(Sent{2, ErrorMsg("no invitation from ann")}));
}

TEST_F(RoomTest, RepeatedFaultsEndTheConnection) {
  Connect(1, "ann");
  Connect(2, "bob");
  // A field of the wrong type, text after the record, an unknown type and a type that only the
  // lobby itself sends. Each gets its own reason, and four of them leave the connection open.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {Msg(lobby::Chat, R"({"message":5})"), "not a well-formed chat message"},
      {Msg(lobby::Invite, "null x"), "not a well-formed invite message"},
      {Msg(12, "{}"), "the lobby takes no message of type 12"},
      {Msg(lobby::Connect, R"({"from":"eve"})"), "the lobby takes no message of type 9"},
  };
  for (const auto& [message, why] : faults) {
    const Effects effects = Receive(1, message);
    EXPECT_THAT(SentOf(effects), ElementsAre(Sent{1, ErrorMsg(why)}));
    EXPECT_THAT(Closed(effects), IsEmpty());
  }
  // The fifth mistake ends the connection. It comes through Reject and the others through Receive,
  // so both add to one count; with a count for each way in, this would be the first.
  const Effects last = room_.Reject(1, FramingFault::kOverLimit);
  EXPECT_THAT(SentOf(last), ElementsAre(Sent{1, ErrorMsg("too many bad messages")},
                                        Sent{2, Msg(lobby::Disconnect, R"({"from":"ann"})")}));
  EXPECT_THAT(Closed(last), ElementsAre(1));
  // Input that was already under way when the connection was ended is ignored without a reply.
  EXPECT_THAT(SentOf(Send(1, lobby::Chat, R"({"message":"late"})")), IsEmpty());
}

TEST_F(RoomTest, LongListsOfPlayersAndOfThoseInAMatchAreSplitIntoMessagesTheClientCanRead) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    // Each name is 29 characters and three digits, the full 32 bytes. In the odd ones each < is
    // escaped to six bytes, so such a name takes 177 bytes in the message. A split that counted
    // characters instead of escaped bytes would go over the limit.
    names.push_back(std::string(29, i % 2 ? '<' : 'x') + std::to_string(100 + i));
    Connect(static_cast<ConnId>(i + 1), names.back());
  }
  // Each pair plays the other, so the list of those in a match is as long.
  for (ConnId i = 1; i <= 100; i += 2) {
    // Ids start at 1 and the vector at 0, so names[i - 1] is connection i and names[i] its
    // partner, connection i + 1.
    const auto& inviter = names[i - 1];
    const auto& invited = names[i];
    Send(i, lobby::Invite, R"({"from":"","to":")" + invited + R"("})");
    Send(i + 1, lobby::Accept, R"({"from":"","to":")" + inviter + R"("})");
    Send(i, lobby::StartGame, R"({"to":"","game_id":"g)" + std::to_string(ids_) + R"("})");
  }
  const Effects effects = Connect(1000, "last");
  std::vector<std::string> listed, playing;
  std::vector<int> playing_types;
  for (const auto& [to, message] : SentOf(effects)) {
    if (to != 1000) continue;
    EXPECT_LE(message.size(), kMaxOutgoingBytes);
    // The messages about those in a match carry the same record as the player list, so one type
    // reads them all, and the first byte decides which list the names go to.
    const auto record = lobby::Unmarshal<lobby::CurrentlyConnectedData>(message);
    ASSERT_FALSE(record.error) << message;
    auto& into = message[0] == lobby::CurrentlyConnected ? listed : playing;
    into.insert(into.end(), record.value.Players.begin(), record.value.Players.end());
    if (message[0] != lobby::CurrentlyConnected) playing_types.push_back(message[0]);
  }
  // Compared before "last" is added, since the newcomer is in no game. Equality with the whole
  // vector shows that no name is lost, doubled or moved where one message ends and the next
  // begins.
  EXPECT_EQ(playing, names);
  names.push_back("last");
  EXPECT_EQ(listed, names);
  // The first part says who plays; the others add to it.
  ASSERT_GT(playing_types.size(), 1u);
  // InMatchNow replaces what the client knew and InMatch adds to it. If a later part were an
  // InMatchNow too, the client would be left with the names of that part alone.
  EXPECT_EQ(playing_types[0], lobby::InMatchNow);
  EXPECT_EQ(std::count(playing_types.begin(), playing_types.end(), lobby::InMatch),
            static_cast<long>(playing_types.size() - 1));
}

}  // namespace
}  // namespace lobby_server
