#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/program/log.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/server/lobby/accepted_games.hpp"
#include "internal/server/lobby/account_budgets.hpp"
#include "internal/server/lobby/conn_id.hpp"
#include "internal/server/lobby/effects.hpp"
#include "internal/server/lobby/invitations.hpp"
#include "internal/server/lobby/name_key.hpp"
#include "internal/server/lobby/name_owners.hpp"
#include "internal/server/lobby/player_list.hpp"
#include "internal/server/lobby/token_bucket.hpp"
#include "internal/support/error.hpp"
#include "internal/support/socket_owners.hpp"

namespace lobby_server {

// Faults ahead of a message's decoding, found by the framing of a connection's reads.
enum class FramingFault { kOverLimit, kNotJson };

// The longest message taken from a client, in bytes.
inline constexpr std::size_t kMaxIncomingBytes = 4096;

// Bad messages a connection may send before it is closed.
inline constexpr int kMaxFaults = 5;

// Messages kept from a newcomer while the owner of its name is looked up: far more than a
// client sends before it has the player list.
inline constexpr std::size_t kMaxHeldMessages = 16;

// The longest message sent to a client, in bytes: the client takes each read of at most this
// many bytes as one whole message.
inline constexpr std::size_t kMaxOutgoingBytes = 1024;

// Matches run by other hosts whose end a lobby waits to hear of: far more than its players
// play at once.
inline constexpr std::size_t kMaxRemoteMatches = 1 << 14;

// How long an accepted game waits for its inviter to start it.
inline constexpr std::chrono::seconds kAcceptedGameLifetime{30};

// How much one connection may make the lobby send to others, far above what a person types;
// the connections of one account share a chat and an invitation budget of the same rates, so
// many connections send no more than one. A sender over its own or its account's chat or
// invitation rate is refused with an error; one that goes on past its rate of refusals is
// sent away, so its flood never crowds out what others read.
struct SenderLimits {
  Rate chat{20, 5};
  Rate invitations{10, 2};
  Rate refusals{10, 1};
};

// The house's bot, as the lobby's operator names it: its name is the house's, open only to the
// account that runs the bot, and its matches are rated even against that account's own names.
struct HouseBot {
  std::string name;
  uid_t account = 0;
};

// What a lobby on a network tells the other hosts' lobbies, in order: its own players coming,
// going, starting a game and back, and their chat lines; and, to the host of the other player
// of a game across hosts, that game's course: accepted here (by `name`, of `to`'s invitation),
// started here (by `name`, the inviter), off (with the reason in `text`, as `to` sees it), and
// ended (with the result line as `to`'s lobby shows it).
struct LocalNews {
  enum class Kind { kJoined, kLeft, kPlaying, kBack, kChat, kAccepted, kStarted, kGameOff, kEnded };
  Kind kind;
  std::string name;
  std::string text;  // a chat line's, or of a game across hosts
  std::string to{};  // a game across hosts: the other player, "name@host"
  std::string game{};

  friend bool operator==(const LocalNews&, const LocalNews&) = default;
};

// The lobby's rules, free of sockets: who is present, pending invitations and accepted games.
// Every acting player's name comes from the connection's registered name, never from a record.
// Time reaches it only through the clock it is given, so tests can set it.
class Room {
 public:
  using GameIdSource = std::function<support::Result<std::string>()>;
  using Clock = Invitations::Clock;
  using TimeSource = std::function<Clock::time_point()>;

  Room(GameIdSource new_game_id, TimeSource now, Clock::duration invite_timeout,
       SenderLimits limits = {}, std::optional<HouseBot> house = std::nullopt);

  // A new connection, from the local account `owner` when the kernel named one (a guest's
  // otherwise): an account's first name becomes its own, and no other account's is open to it.
  // `account` names whose budgets it shares ("uid:1000", or a guest's address); empty, the
  // connection is an account of its own.
  void Open(ConnId id, support::Owner owner = std::nullopt, std::string account = {});
  // One framed message, type byte first.
  Effects Receive(ConnId id, std::string_view message);
  Effects Reject(ConnId id, FramingFault fault);
  // The time for the first message is up; ends the connection unless it has a name by now.
  Effects NameTimeout(ConnId id);
  // The answer to a name claim of `id`'s (a NameClaim effect): the name's owner, if any.
  // The newcomer joins unless the name is another account's, or a look-alike has joined
  // meanwhile; what it sent after its name is taken then.
  Effects NameOwnerFound(ConnId id, std::optional<uid_t> owner);
  // Who owns the claimed name of `id`'s cannot be told now: it is refused, never given away.
  Effects NameUnchecked(ConnId id);
  // The connection has ended (closed, reset or dropped by the server), for the reason given.
  Effects Close(ConnId id, std::string_view why);
  // Ends the invitations whose time is up: each inviter of one unanswered hears a Decline from
  // the invited player, and both players of an accepted game not started hear an error.
  Effects ExpireInvitations();
  // When ExpireInvitations has something to do next, if ever.
  std::optional<Clock::time_point> NextExpiry() const;

  // Every game the game server should know of now: accepted and not yet started, or started
  // and neither over nor left by both players. Announced whenever the link is made again.
  std::vector<server_link::Announcement> HeldGames() const;
  // The game server's word on how a match ended: the one place results reach the lobby. A match
  // somebody won is told as a chat line from the lobby to everyone out of a game, and to its
  // own players, whose game is over.
  Effects MatchEnded(const match::MatchResult& result);

  // Makes this the lobby of host `host_name` in a network: local names may not hold '@', and
  // the room keeps the LocalNews for the others. Players of other hosts are members too, named
  // "name@host" as the network tells of them (room_remote.cpp); what reaches them is a
  // delivery to their id, which the server hands to the network.
  void JoinNetwork(std::string host_name);
  std::vector<LocalNews> TakeNews() { return std::exchange(news_, {}); }
  Effects RemoteJoined(const std::string& name);
  Effects RemoteLeft(const std::string& name);
  void RemotePlaying(const std::string& name, bool playing);
  Effects RemoteChat(const std::string& from, const std::string& text);
  // A message of the remote player `from` to a player here (an invite or a decline), as its
  // own lobby passed it on, taken as if it had typed it here.
  Effects ReceiveFromRemote(const std::string& from, std::string_view message);
  // The answer of remote `invited`'s lobby to the invitation from `inviter`, a player here:
  // an empty `refusal` when it was delivered, else the refusal's text.
  Effects RemoteInviteAnswer(const std::string& inviter, const std::string& invited,
                             const std::string& refusal);
  // A game across hosts, as the other player's lobby tells of it; `remote` is that player,
  // "name@host", and `local` a player here. The inviter's host runs the match: there, the
  // remote player accepted the local one's invitation; on the accepter's host, the remote
  // inviter started the game. Either side may call the accepted game off, with `why` as the
  // local player is to read it; once the match is over, the host that ran it tells its result
  // line, as this lobby shows it. `owned`: the accepter's name is owned on its host, whose
  // game server checks its connection before relaying it, so the match here is rated.
  Effects RemoteAccepted(const std::string& remote, const std::string& local,
                         const std::string& game_id, bool owned);
  Effects RemoteStarted(const std::string& remote, const std::string& local,
                        const std::string& game_id);
  Effects RemoteGameOff(const std::string& remote, const std::string& local,
                        const std::string& game_id, const std::string& why);
  Effects RemoteMatchEnded(const std::string& remote, const std::string& local,
                           const std::string& game_id, const std::string& line);
  // The "name@host" a member of another host is known by, or null for a local member.
  const std::string* RemoteName(ConnId id) const;
  // Local players' names and which of them play, for the other hosts.
  std::vector<std::string> LocalNames(bool playing_only) const;

  std::size_t PlayerCount() const { return by_name_.size(); }
  // Everyone present, as the messages that list them; kept as the room changes.
  const PlayerList& Players() const { return players_; }

 private:
  // Where a member is in its life in the room. Each stage is entered in one place (Enter),
  // which keeps the broadcast audience and the players in a match in step with it.
  enum class Stage {
    kArriving,  // connected; its first message is due, and must be its name
    kClaiming,  // its name sent, while the name's owner is looked up (`claim`, `held`)
    kPresent,   // a player in the lobby, who hears what is broadcast; the house's bot stays
                // here through its games (`house_games`), open to invitations
    kInGame,    // from the start of a game (`started_game`) until it is over or said back
    kLetBack,   // let back by its match's end before it said so: its Name saying so is due
    kGone,      // closed or sent away, and forgotten at once
  };
  struct Member {
    Member(const SenderLimits& limits, Clock::time_point now)
        : chats(limits.chat, now),
          invitations(limits.invitations, now),
          refusals(limits.refusals, now) {}

    Stage stage = Stage::kArriving;
    TokenBucket chats;
    TokenBucket invitations;
    TokenBucket refusals;
    std::string account;            // whose budgets it shares
    std::string name;               // empty until the name is taken
    NameKey key;                    // set with the name
    support::Owner owner;           // the local account, if known
    NameClaim claim{};              // while claiming: the name sent
    std::vector<std::string> held;  // while claiming: what came after the name
    std::string started_game;       // in a game: its id, until it is back or the match is over
    // The house's bot's games, any number at once, each until its other player is done with
    // it, the match is over or the bot says it plays none.
    std::set<std::string, std::less<>> house_games;
    bool house = false;            // the house's bot, under the house's name and account
    bool remote = false;           // a player of another host, as the network tells
    bool owned_elsewhere = false;  // remote: its name owned on its host, as it last told
    bool played = false;  // has been in a game, which others may count it in until it leaves
    int faults = 0;
  };
  struct StartedGame {
    ConnId inviter;
    ConnId accepter;
    server_link::Announcement announced;  // kept, as a player may leave while the other plays
  };

  void Handle(ConnId id, Member& member, std::string_view message, Effects& out);
  void Join(ConnId id, Member& member, std::string_view message, Effects& out);
  // Why `name` cannot join beside those present, or empty.
  std::string PresenceProblem(const std::string& name, const NameKey& key) const;
  // Whether the name is the house bot's, or looks like it.
  bool IsHouseName(const NameKey& key) const;
  void Admit(ConnId id, Member& member, NameClaim claim, Effects& out);
  void SendPlayerList(ConnId id, Effects& out);
  void HandleChat(ConnId id, Member& member, std::string_view message, Effects& out);
  void HandleInvite(ConnId id, Member& member, std::string_view message, Effects& out);
  void HandleAccept(ConnId id, Member& member, std::string_view message, Effects& out);
  void HandleDecline(ConnId id, Member& member, std::string_view message, Effects& out);
  void HandleStartGame(ConnId id, Member& member, std::string_view message, Effects& out);

  // Takes a token from `bucket` and from the member's account's budget of `kind`; when either
  // has none, refuses the message, or sends the member away once it has been refused too
  // often. False when the message is not to be handled.
  bool WithinRate(ConnId id, Member& member, TokenBucket& bucket, AccountBudgets::Kind kind,
                  Effects& out);
  // The refusal of a sender over its rate, with the rate it may send at.
  std::string TooFastText(AccountBudgets::Kind kind) const;
  void Fault(ConnId id, Member& member, std::string_view why, Effects& out);
  // Logs an event of a connection, named by its player's name (once it has one) and its id,
  // with more fields after them.
  void Note(program::LogLevel level, std::string_view msg, ConnId id,
            std::initializer_list<program::LogField> more, Effects& out) const;
  void SendError(ConnId id, std::string_view text, Effects& out);
  // Tells `id` that its accepted game `game_id` is off, after the error that says why.
  void SendGameOff(ConnId id, const std::string& game_id, Effects& out);
  // Tells why, closes the connection and takes the member out of the room.
  void EndWithError(ConnId id, std::string_view text, Effects& out);
  void Depart(ConnId id, std::string_view why, Effects& out);
  // Sends to every named member out of a game, `except` excluded; as a notice, see Delivery.
  void Broadcast(const std::shared_ptr<const std::string>& message, ConnId except, Effects& out,
                 bool notice = false);
  // The member's move to `stage`: a local player hears broadcasts while in the lobby, and is
  // listed as in a match while in a game.
  void Enter(ConnId id, Member& member, Stage stage);
  // Whether its name is taken: past arriving and claiming.
  static bool Named(const Member& member);
  // The tables of present names, their keys (for a local name) and the player list, which
  // hold a member from its name's taking until it departs.
  void AddName(ConnId id, const Member& member);
  void RemoveName(ConnId id, const Member& member);
  // Forgets the accepted games not yet started that `id` is part of; with `tell_partner`, the
  // other player of each hears that `id` is in another game. False when there was none.
  bool DropGamesOf(ConnId id, bool tell_partner, Effects& out);
  void ExpireAcceptedGames(Effects& out);
  // Tells `text` as a chat line from the lobby to everyone out of a game, and to the named
  // players even in one.
  void Tell(std::string_view text, const std::array<std::string, 2>& players, Effects& out);
  server_link::Announcement AnnouncementOf(const AcceptedGames::Game& game) const;
  // The member is done with its started games (one, or the house bot's all); once both players
  // are, a game is void.
  void LeaveStartedGame(ConnId id, Member& member, Effects& out);
  // `id` is done with `game_id`. The house's bot plays no game alone: once the other player
  // is done, so is the house.
  void LeaveGame(ConnId id, const std::string& game_id, Effects& out);
  // The members are out of their match, at `stage` (the house's bot in the lobby), and hear
  // the lobby again; everyone hears they are back, and each hears who is in a match now,
  // which it missed meanwhile.
  void BackFromMatch(const std::vector<ConnId>& ids, Stage stage, Effects& out);
  // Tells `id` who is in a match now, if `always` or anyone is.
  void SendInMatch(ConnId id, bool always, Effects& out);

  // A fresh game id, unless the lobby cannot make one or it is in use.
  support::Result<std::string> FreshGameId() const;
  // Starts the accepted game: both players are in it, and the accepter hears its id, from
  // this lobby or, for a player of another host, from its own.
  void StartMatch(const AcceptedGames::Game& game, Effects& out);
  // Tells `partner` that its accepted game with `player` is off, and why: a player here as an
  // error and a game off, one of another host through its lobby (which, with no reason, drops
  // the game and tells its player nothing).
  void TellGameOff(ConnId partner, ConnId player, const std::string& game_id,
                   const std::string& why, Effects& out);
  // The line the lobby of `viewer`, a remote player, shows for a result this host's lobby
  // tells as `result`.
  std::string ResultTextFor(const match::MatchResult& result, const std::string& viewer) const;
  // The name of a local player as `viewer` sees it: with this host's name for one of another.
  std::string Shown(const Member& player, const Member& viewer) const;

  GameIdSource new_game_id_;
  TimeSource now_;
  SenderLimits limits_;
  std::optional<HouseBot> house_;
  std::optional<NameKey> house_key_;
  std::map<ConnId, Member> members_;  // in order of arrival
  AccountBudgets budgets_;
  // The named members out of a game, in order of arrival: whom a broadcast reaches, in one
  // pass over contiguous ids, for it goes to everyone at every join and departure.
  std::vector<ConnId> audience_;
  std::map<std::string, ConnId, std::less<>> by_name_;
  // Both forms of each present name's key, and the lobby's own (as kNobody): a newcomer's name
  // is refused when either of its forms is here, one lookup each however many are present.
  std::unordered_map<std::string, ConnId> by_key_;
  PlayerList players_{kMaxOutgoingBytes};
  Invitations invitations_;
  std::string host_name_;  // this host's in the network; empty off a network
  std::vector<LocalNews> news_;
  static constexpr ConnId kFirstRemoteId = ConnId{1} << 48;  // far above any connection's
  ConnId next_remote_id_ = kFirstRemoteId;
  AcceptedGames accepted_games_{kAcceptedGameLifetime};
  std::map<std::string, StartedGame, std::less<>> started_games_;  // by game id
  std::set<ConnId> in_match_;  // the members in a game, in order of arrival
  // The matches of players here that other hosts run, by game id: their remote inviter and
  // local accepter, until the running host tells their end, which may come after both left.
  // The oldest are forgotten past kMaxRemoteMatches, as a host that never tells would leave
  // them for good.
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> remote_matches_;
  std::deque<std::string> remote_match_order_;
};

}  // namespace lobby_server
