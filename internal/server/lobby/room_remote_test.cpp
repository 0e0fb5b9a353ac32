// A game across hosts as each lobby's room plays its part: the accepter's room on tilde, the
// inviter's on alpha, each fed what the other's news says, as the network hands it on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"
#include "internal/server/lobby/room.hpp"

namespace lobby_server {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Sent = std::pair<ConnId, std::string>;

template <class Record>
std::string Msg(const Record& record, int type) {
  return lobby::Marshal(record, type).value;
}

std::vector<Sent> SentOf(const Effects& effects) {
  std::vector<Sent> sent;
  for (const Delivery& d : effects.Of<Delivery>()) sent.emplace_back(d.to, *d.message);
  return sent;
}

LocalNews GameNews(LocalNews::Kind kind, std::string from, std::string to, std::string game,
                   std::string text = {}) {
  return {kind, std::move(from), std::move(text), std::move(to), std::move(game)};
}

// The room of `host`'s lobby, whose game ids are g1, g2, ... and whose clock moves when told.
class HostRoom {
 public:
  explicit HostRoom(std::string host) { room.JoinNetwork(std::move(host)); }

  // A player of the local account 1000 + id, or a guest of no account.
  Effects Join(ConnId id, const std::string& name, bool guest = false) {
    room.Open(id, guest ? support::Owner() : support::Owner(1000 + static_cast<uid_t>(id)));
    Effects out = room.Receive(id, Msg(lobby::NameData{name}, lobby::Name));
    for (const NameClaim& claim : out.Of<NameClaim>()) {
      out.Append(room.NameOwnerFound(claim.id, std::nullopt));
    }
    return out;
  }
  template <class Record>
  Effects Send(ConnId id, const Record& record, int type) {
    return room.Receive(id, Msg(record, type));
  }
  // The news about games only: presence and chat have their own tests.
  std::vector<LocalNews> GameNewsSent() {
    std::vector<LocalNews> games;
    for (LocalNews& news : room.TakeNews()) {
      if (news.kind >= LocalNews::Kind::kAccepted) games.push_back(std::move(news));
    }
    return games;
  }
  std::vector<LocalNews> NewsSent() { return room.TakeNews(); }
  // bob, here as (1), has the invitation of ann@alpha and eve@alpha is present too; with
  // `accept`, bob accepts: game g1.
  void AnnInvitesBob(bool accept) {
    Join(1, "bob");
    room.RemoteJoined("ann@alpha");
    room.RemoteJoined("eve@alpha");
    room.ReceiveFromRemote("ann@alpha", Msg(lobby::InviteData{"ann@alpha", "bob"}, lobby::Invite));
    if (accept) Send(1, lobby::AcceptData{"bob", "ann@alpha"}, lobby::Accept);
    NewsSent();
  }

  int ids = 0;
  Room::Clock::time_point now{};
  Room room{[this] {
              return support::Result<std::string>{"g" + std::to_string(++ids), {}};
            },
            [this] { return now; }, std::chrono::seconds(30)};
};

// Tilde's room with bob (1) and carl (2), and ann of alpha, whose invitation bob has.
class AccepterSide : public ::testing::Test {
 protected:
  void SetUp() override {
    tilde_.AnnInvitesBob(/*accept=*/false);
    tilde_.Join(2, "carl");
  }
  Effects Accept() { return tilde_.Send(1, lobby::AcceptData{"bob", "ann@alpha"}, lobby::Accept); }

  HostRoom tilde_{"tilde"};
};

TEST_F(AccepterSide, AnAcceptIsAnnouncedForTheRelayAndToldToTheInvitersHostWhichStartsIt) {
  const Effects accepted = Accept();
  // Tilde's game server relays bob to alpha's, which runs the match.
  const auto announced = accepted.Of<server_link::Announcement>();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].game_id, "g1");
  EXPECT_EQ(announced[0].seats[0].name, "ann@alpha");
  EXPECT_EQ(announced[0].seats[1].name, "bob");
  EXPECT_EQ(announced[0].seats[1].owner_uid, 1001u);
  EXPECT_EQ(announced[0].host, "alpha");
  EXPECT_FALSE(announced[0].seats[1].owned_elsewhere);
  EXPECT_FALSE(announced[0].seats[0].owned_elsewhere);  // ann's host rates, not this one
  EXPECT_THAT(SentOf(accepted), IsEmpty());             // bob hears the id when ann starts the game
  // Alpha learns that bob's name is owned here, which rates the match it runs.
  EXPECT_THAT(tilde_.GameNewsSent(),
              ElementsAre(GameNews(LocalNews::Kind::kAccepted, "bob", "ann@alpha", "g1", "owned")));

  // Nobody but the inviter's host starts it, and only the game it was told of.
  EXPECT_THAT(SentOf(tilde_.room.RemoteStarted("ann@alpha", "bob", "g9")), IsEmpty());
  EXPECT_THAT(SentOf(tilde_.room.RemoteStarted("eve@alpha", "bob", "g1")), IsEmpty());

  const Effects started = tilde_.room.RemoteStarted("ann@alpha", "bob", "g1");
  const std::vector<Sent> sent = SentOf(started);
  EXPECT_THAT(sent, Contains(Sent{1, Msg(lobby::StartGameData{"bob", "g1"}, lobby::StartGame)}));
  EXPECT_THAT(sent,
              Contains(Sent{2, Msg(lobby::ChatData{"lobby", "ann@alpha vs bob started: /watch g1"},
                                   lobby::Chat)}));
  EXPECT_THAT(tilde_.NewsSent(), ElementsAre(LocalNews{LocalNews::Kind::kPlaying, "bob", {}}));
  // bob is busy now, as after a local start.
  EXPECT_THAT(SentOf(tilde_.Send(2, lobby::InviteData{"carl", "bob"}, lobby::Invite)),
              ElementsAre(Sent{2, Msg(lobby::ErrorData{"bob is in a game"}, lobby::Error)}));
}

TEST(AccepterSideGuest, AGuestsAcceptTellsNoOwner) {
  HostRoom tilde("tilde");
  tilde.Join(1, "bob", /*guest=*/true);
  tilde.room.RemoteJoined("ann@alpha");
  tilde.room.ReceiveFromRemote("ann@alpha",
                               Msg(lobby::InviteData{"ann@alpha", "bob"}, lobby::Invite));
  tilde.Send(1, lobby::AcceptData{"bob", "ann@alpha"}, lobby::Accept);
  EXPECT_THAT(tilde.GameNewsSent(),
              ElementsAre(GameNews(LocalNews::Kind::kAccepted, "bob", "ann@alpha", "g1")));
}

TEST_F(AccepterSide, TheInvitersHostEndsTheMatchAndOnlyAResultLineIsToldAsTheLobbys) {
  const std::string line = "bob beat ann@alpha 5-3 (unrated)";
  const std::string told = Msg(lobby::ChatData{"lobby", line}, lobby::Chat);
  struct Case {
    std::string said;
    bool players_left;  // before the end came, as clients that leave with their match do
  };
  for (const auto& [said, players_left] :
       {Case{line, false}, Case{"lobby : free coins", false}, Case{line, true}}) {
    SCOPED_TRACE(said + (players_left ? ", both gone" : ""));
    HostRoom tilde("tilde");
    tilde.AnnInvitesBob(/*accept=*/true);
    tilde.Join(2, "carl");
    tilde.room.RemoteStarted("ann@alpha", "bob", "g1");
    tilde.NewsSent();
    // Only the inviter ends it.
    EXPECT_THAT(SentOf(tilde.room.RemoteMatchEnded("eve@alpha", "bob", "g1", line)), IsEmpty());

    if (players_left) {
      tilde.room.Close(1, "closed by the client");
      tilde.room.RemoteLeft("ann@alpha");
      const Effects ended = tilde.room.RemoteMatchEnded("ann@alpha", "bob", "g1", said);
      EXPECT_THAT(SentOf(ended), ElementsAre(Sent{2, told}));
      continue;
    }
    const Effects ended = tilde.room.RemoteMatchEnded("ann@alpha", "bob", "g1", said);
    EXPECT_THAT(ended.Of<server_link::Void>(), ElementsAre(server_link::Void{"g1"}));
    EXPECT_THAT(SentOf(ended),
                Contains(Sent{2, Msg(lobby::CurrentlyConnectedData{{"bob"}}, lobby::BackInLobby)}));
    const std::vector<Sent> sent = SentOf(ended);
    const bool is_told =
        std::any_of(sent.begin(), sent.end(), [&](const Sent& one) { return one.second == told; });
    EXPECT_EQ(is_told, said == line);
    EXPECT_THAT(tilde.NewsSent(), ElementsAre(LocalNews{LocalNews::Kind::kBack, "bob", {}}));
    // Back: its Name saying so is no fault, and it can be invited again.
    EXPECT_THAT(SentOf(tilde.Send(1, lobby::NameData{"bob"}, lobby::Name)), IsEmpty());
    EXPECT_THAT(SentOf(tilde.Send(2, lobby::InviteData{"carl", "bob"}, lobby::Invite)),
                Contains(Sent{1, Msg(lobby::InviteData{"carl", "bob"}, lobby::Invite)}));
  }
}

TEST_F(AccepterSide, TheGameIsOffWhenEitherSideSaysSoOrItsInviterIsGone) {
  struct Case {
    std::string name;
    std::function<Effects(Room&)> off;
    std::vector<Sent> bob_hears;  // besides the game's void
  };
  const std::string game_off = Msg(lobby::StartGameData{"bob", "g1"}, lobby::GameOff);
  const std::vector<Case> cases = {
      {"its host says why",
       [](Room& room) {
         return room.RemoteGameOff("ann@alpha", "bob", "g1", "ann@alpha is in another game");
       },
       {{1, Msg(lobby::ErrorData{"ann@alpha is in another game"}, lobby::Error)}, {1, game_off}}},
      {"its host says nothing, as to an accepter here",
       [](Room& room) { return room.RemoteGameOff("ann@alpha", "bob", "g1", ""); },
       {}},
      {"the inviter left the network",
       [](Room& room) { return room.RemoteLeft("ann@alpha"); },
       {{1, Msg(lobby::DisconnectData{"ann@alpha"}, lobby::Disconnect)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRoom tilde("tilde");
    tilde.AnnInvitesBob(/*accept=*/true);
    // Another player of that host has no say over the game.
    EXPECT_THAT(tilde.room.RemoteGameOff("eve@alpha", "bob", "g1", "x").Of<server_link::Void>(),
                IsEmpty());
    const Effects off = c.off(tilde.room);
    EXPECT_THAT(off.Of<server_link::Void>(), ElementsAre(server_link::Void{"g1"}));
    EXPECT_EQ(SentOf(off), c.bob_hears);
    // Nothing is left to start.
    EXPECT_THAT(SentOf(tilde.room.RemoteStarted("ann@alpha", "bob", "g1")), IsEmpty());
  }
}

TEST_F(AccepterSide, StartingAnotherGameCallsItOffAtTheInvitersHostAndExpiryTellsOnlyBob) {
  tilde_.Join(3, "dan");
  Accept();
  // bob accepts dan's invitation too, and dan starts that game: ann's host hears it is off.
  tilde_.Send(3, lobby::InviteData{"dan", "bob"}, lobby::Invite);
  tilde_.Send(1, lobby::AcceptData{"bob", "dan"}, lobby::Accept);
  tilde_.GameNewsSent();
  const Effects started = tilde_.Send(3, lobby::StartGameData{"dan", "g2"}, lobby::StartGame);
  EXPECT_THAT(started.Of<server_link::Void>(), Contains(server_link::Void{"g1"}));
  EXPECT_THAT(tilde_.GameNewsSent(),
              ElementsAre(GameNews(LocalNews::Kind::kGameOff, "bob", "ann@alpha", "g1",
                                   "bob@tilde is in another game")));

  // Another accept, left to expire: each host keeps its own time and tells its own player.
  HostRoom tilde("tilde");
  tilde.AnnInvitesBob(/*accept=*/true);
  tilde.now += std::chrono::seconds(31);
  const Effects expired = tilde.room.ExpireInvitations();
  EXPECT_THAT(expired.Of<server_link::Void>(), ElementsAre(server_link::Void{"g1"}));
  EXPECT_THAT(
      SentOf(expired),
      ElementsAre(Sent{1, Msg(lobby::ErrorData{"the game with ann@alpha did not start in time"},
                              lobby::Error)},
                  Sent{1, Msg(lobby::StartGameData{"bob", "g1"}, lobby::GameOff)}));
  EXPECT_THAT(tilde.GameNewsSent(), IsEmpty());
}

// Alpha's room with ann (1), who has invited bob of tilde.
class InviterSide : public ::testing::Test {
 protected:
  void SetUp() override {
    alpha_.Join(1, "ann");
    alpha_.room.RemoteJoined("bob@tilde");
    alpha_.Send(1, lobby::InviteData{"ann", "bob@tilde"}, lobby::Invite);
    alpha_.NewsSent();
  }

  HostRoom alpha_{"alpha"};
};

TEST_F(InviterSide, AGuestOfTheAccepterHostIsNoOwnerHere) {
  const auto announced = alpha_.room.RemoteAccepted("bob@tilde", "ann", "0123abcd", false)
                             .Of<server_link::Announcement>();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].seats[1].owner_uid, std::nullopt);
  EXPECT_FALSE(announced[0].seats[1].owned_elsewhere);
}

TEST_F(InviterSide, TheAccepterHostsWordMakesTheGameWhichRunsHereAndEndsWithItsResult) {
  const Effects accepted = alpha_.room.RemoteAccepted("bob@tilde", "ann", "0123abcd", true);
  const auto announced = accepted.Of<server_link::Announcement>();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].seats[0].name, "ann");
  EXPECT_EQ(announced[0].seats[0].owner_uid, 1001u);
  EXPECT_FALSE(announced[0].seats[0].owned_elsewhere);
  // bob's name is owned on tilde, by no account here.
  EXPECT_EQ(announced[0].seats[1].name, "bob@tilde");
  EXPECT_EQ(announced[0].seats[1].owner_uid, std::nullopt);
  EXPECT_TRUE(announced[0].seats[1].owned_elsewhere);
  EXPECT_EQ(announced[0].host, "");  // runs here
  EXPECT_THAT(
      SentOf(accepted),
      ElementsAre(Sent{1, Msg(lobby::AcceptedData{"bob@tilde", "0123abcd"}, lobby::Accepted)}));
  // Said again, it is no invitation any more.
  EXPECT_THAT(alpha_.room.RemoteAccepted("bob@tilde", "ann", "0123abcd", true)
                  .Of<server_link::Announcement>(),
              IsEmpty());
  alpha_.NewsSent();

  const Effects started = alpha_.Send(1, lobby::StartGameData{"ann", "0123abcd"}, lobby::StartGame);
  EXPECT_THAT(started.Of<server_link::Void>(), IsEmpty());
  // Only its own player's presence is this host's to tell; bob's lobby hears of the start.
  EXPECT_THAT(alpha_.NewsSent(),
              ElementsAre(LocalNews{LocalNews::Kind::kPlaying, "ann", {}},
                          GameNews(LocalNews::Kind::kStarted, "ann", "bob@tilde", "0123abcd")));

  match::MatchResult result;
  result.game_id = "0123abcd";
  result.names = {"ann", "bob@tilde"};
  result.score = {3, 5};
  result.winner = 1;
  result.ending = match::Ending::kPoints;
  result.ratings = {match::RatingMove{1500, 1484}, match::RatingMove{1500, 1516}};
  const Effects ended = alpha_.room.MatchEnded(result);
  EXPECT_THAT(
      SentOf(ended),
      Contains(Sent{1, Msg(lobby::ChatData{"lobby",
                                           "bob@tilde beat ann 5-3 (bob@tilde 1516 +16, ann 1484 "
                                           "-16)"},
                           lobby::Chat)}));
  EXPECT_THAT(alpha_.NewsSent(),
              ElementsAre(LocalNews{LocalNews::Kind::kBack, "ann", {}},
                          GameNews(LocalNews::Kind::kEnded, "ann", "bob@tilde", "0123abcd",
                                   "bob beat ann@alpha 5-3 (bob 1516 +16, ann@alpha 1484 -16)")));
}

TEST_F(InviterSide, TheAccepterHostHearsTheEndThoughTheInviterLeftBeforeIt) {
  alpha_.room.RemoteAccepted("bob@tilde", "ann", "0123abcd", false);
  alpha_.Send(1, lobby::StartGameData{"ann", "0123abcd"}, lobby::StartGame);
  alpha_.room.Close(1, "closed by the client");
  alpha_.NewsSent();
  match::MatchResult result;
  result.game_id = "0123abcd";
  result.names = {"ann", "bob@tilde"};
  result.score = {5, 1};
  result.winner = 0;
  result.ending = match::Ending::kPoints;
  alpha_.room.MatchEnded(result);
  EXPECT_THAT(alpha_.NewsSent(),
              ElementsAre(GameNews(LocalNews::Kind::kEnded, "ann", "bob@tilde", "0123abcd",
                                   "ann@alpha beat bob 5-1 (unrated)")));
}

TEST_F(InviterSide, AnAcceptItCannotTakeIsCalledOffWithTheReasonBobWouldHaveReadHere) {
  struct Case {
    std::string name;
    std::string accepter;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"no invitation of ann's", "cat@tilde", "no invitation from ann@alpha"},
      {"its id is a game's here", "bob@tilde", "the lobby could not make a game, please try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRoom alpha("alpha");
    alpha.Join(1, "ann");
    alpha.Join(2, "dan");
    alpha.room.RemoteJoined("bob@tilde");
    alpha.room.RemoteJoined("cat@tilde");
    alpha.Send(1, lobby::InviteData{"ann", "bob@tilde"}, lobby::Invite);
    alpha.Send(2, lobby::InviteData{"dan", "ann"}, lobby::Invite);
    alpha.Send(1, lobby::AcceptData{"ann", "dan"}, lobby::Accept);  // g1
    alpha.GameNewsSent();
    const Effects refused = alpha.room.RemoteAccepted(c.accepter, "ann", "g1", true);
    EXPECT_THAT(refused.Of<server_link::Announcement>(), IsEmpty());
    EXPECT_THAT(refused.Of<server_link::Void>(), IsEmpty());  // dan's game stands
    EXPECT_THAT(SentOf(refused), IsEmpty());
    EXPECT_THAT(alpha.GameNewsSent(),
                ElementsAre(GameNews(LocalNews::Kind::kGameOff, "ann", c.accepter, "g1", c.why)));
  }
}

}  // namespace
}  // namespace lobby_server
