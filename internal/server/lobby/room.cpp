/*
 * Holds the state of a lobby and decides what follows from each event; it sends nothing itself,
 * but returns Effects (deliveries, closings, queries, log entries, word to the game server) in the
 * order they are to be carried out, and queues in news_ what other hosts should hear. A connection
 * is opened, claims a name, waits for the answer on who owns it, and is then admitted to chat and
 * invite. An invitation that is accepted becomes an accepted game, which the inviter's start turns
 * into a started one, until the match ends or its players leave. Member stages change through
 * Enter, which keeps the lists of who hears broadcasts and who is playing in step. Sending a
 * member away erases it, so a reference to it must not be used afterwards.
 */
#include "internal/server/lobby/room.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"
#include "internal/server/lobby/name_rules.hpp"
#include "internal/server/lobby/standing_text.hpp"

namespace lobby_server {
namespace {

// No connection has this id, so a broadcast with it leaves nobody out.
constexpr ConnId kNobody = 0;

// The bytes are shared, so a broadcast encodes its record once and its deliveries point to the
// same string.
template <class Record>
std::shared_ptr<const std::string> Encode(const Record& record, int type) {
  support::Result<std::string> bytes = lobby::Marshal(record, type);
  assert(!bytes.error && "lobby records hold only texts and always encode");
  return std::make_shared<const std::string>(std::move(bytes.value));
}

// A name taken from a client's record, fit to be shown back: only names that could be
// registered are repeated.
std::string Mention(std::string_view prefix, std::string_view name, std::string_view fallback) {
  if (!NameProblem(name).empty()) return std::string(fallback);
  return std::string(prefix) + std::string(name);
}

}  // namespace

Room::Room(GameIdSource new_game_id, TimeSource now, Clock::duration invite_timeout,
           SenderLimits limits, std::optional<HouseBot> house)
    : new_game_id_(std::move(new_game_id)),
      now_(std::move(now)),
      limits_(limits),
      house_(std::move(house)),
      budgets_(limits.chat, limits.invitations),
      invitations_(invite_timeout) {
  if (house_) {
    // If the key cannot be made, house_key_ stays empty and IsHouseName answers false for every
    // name.
    if (support::Result<NameKey> key = KeyOf(house_->name); !key.error) {
      house_key_ = std::move(key.value);
    }
  }
  // Should the Unicode library fail here, it fails for every name that tries to join, and the
  // lobby's name in any letter case is refused by the name rules still.
  if (const support::Result<NameKey> lobby = KeyOf(kLobbyName); !lobby.error) {
    // Reserved under kNobody, which PresenceProblem must recognise before it looks for a member
    // with that id.
    by_key_.emplace(lobby.value.skeleton, kNobody);
    by_key_.emplace(lobby.value.folded_skeleton, kNobody);
  }
}

// The id must be new and not kNobody: emplace would keep a member already there. A connection
// without an account is budgeted under one of its own, such as "conn:7", so that such connections
// do not share a budget. The Join here is matched by the Leave in Depart.
void Room::Open(ConnId id, support::Owner owner, std::string account) {
  const Clock::time_point now = now_();
  Member& member = members_.emplace(id, Member(limits_, now)).first->second;
  member.owner = owner;
  member.account = account.empty() ? "conn:" + std::to_string(id) : std::move(account);
  budgets_.Join(member.account, now);
}

Effects Room::Receive(ConnId id, std::string_view message) {
  Effects out;
  const auto it = members_.find(id);
  if (it == members_.end()) return out;  // already sent away; what it still sends is moot
  Handle(id, it->second, message, out);
  return out;
}

// What a message means depends on the sender's stage: held back while its name is being checked,
// required to be a name on arrival, and dispatched by type after that. The member may be erased by
// the time this returns, so callers look it up again.
void Room::Handle(ConnId id, Member& member, std::string_view message, Effects& out) {
  if (member.stage == Stage::kClaiming) {
    // A client may send its first lines before the lobby has told it the players.
    if (member.held.size() >= kMaxHeldMessages) {
      EndWithError(id, "too many messages before the name was taken", out);
    } else {
      member.held.emplace_back(message);
    }
    return;
  }
  // Must come before message[0] is read. While a name is being checked, an empty message is held
  // like the others and is faulted when it is replayed.
  if (message.empty()) {
    Fault(id, member, "not a lobby message", out);
    return;
  }
  // The cast keeps type bytes above 127 from turning negative: 200 stays 200 instead of becoming
  // -56 where char is signed.
  const int type = static_cast<unsigned char>(message[0]);
  if (member.stage == Stage::kArriving) {
    if (type == lobby::Name) {
      Join(id, member, message, out);
    } else {
      EndWithError(id, "the first message must be your name", out);
    }
    return;
  }
  switch (type) {
    case lobby::Name:
      if (member.house) {
        // The house's bot says with its name that it plays none of its games any more.
        const bool playing = !member.house_games.empty();
        // This empties house_games, which is why playing was read first. A bot that was in no game
        // is not announced as back.
        LeaveStartedGame(id, member, out);
        if (playing) {
          BackFromMatch({id}, Stage::kPresent, out);
          Note(program::LogLevel::kInfo, "back from its games", id, {}, out);
        }
      } else if (member.stage == Stage::kInGame) {
        // A player whose lobby connection outlived its game, as the bot's does, says with its
        // name again that it is back and can be invited.
        LeaveStartedGame(id, member, out);
        // Comes after LeaveStartedGame, so the player's old game is let go before the others hear
        // that it can be invited.
        BackFromMatch({id}, Stage::kPresent, out);
        Note(program::LogLevel::kInfo, "back from its game", id, {}, out);
      } else if (member.stage == Stage::kLetBack) {
        Enter(id, member, Stage::kPresent);  // the match's end let it back already
      } else {
        Fault(id, member, "you have a name already", out);
      }
      break;
    case lobby::Chat:
      HandleChat(id, member, message, out);
      break;
    case lobby::Invite:
      HandleInvite(id, member, message, out);
      break;
    case lobby::Accept:
      HandleAccept(id, member, message, out);
      break;
    case lobby::Decline:
      HandleDecline(id, member, message, out);
      break;
    case lobby::StartGame:
      HandleStartGame(id, member, message, out);
      break;
    default:
      Fault(id, member, "the lobby takes no message of type " + std::to_string(type), out);
  }
}

Effects Room::Reject(ConnId id, FramingFault fault) {
  Effects out;
  const auto it = members_.find(id);
  if (it == members_.end()) return out;
  const std::string why =
      fault == FramingFault::kOverLimit
          ? "a message is at most " + std::to_string(kMaxIncomingBytes) + " bytes"
          : std::string("not a lobby message");
  // Before it has a name, a bad frame ends the connection; after that it counts as a fault, like a
  // message that cannot be read.
  if (!Named(it->second)) {
    EndWithError(id, why, out);
  } else {
    Fault(id, it->second, why, out);
  }
  return out;
}

// Applies to kArriving alone: a member in kClaiming sent its name in time and is waiting for the
// lobby's own answer.
Effects Room::NameTimeout(ConnId id) {
  Effects out;
  const auto it = members_.find(id);
  if (it != members_.end() && it->second.stage == Stage::kArriving) {
    EndWithError(id, "no name within 10 seconds", out);
  }
  return out;
}

// For a connection that has ended already, so no Closing is added. An id that EndWithError sent
// away is no longer in members_, and so does not leave twice.
Effects Room::Close(ConnId id, std::string_view why) {
  Effects out;
  if (members_.count(id) != 0) Depart(id, why, out);
  return out;
}

// An invitation that runs out reaches the inviter as a Decline in the invited player's name; the
// invited player is told nothing. Accepted games that were not started in time are ended in the
// same call, which is why NextExpiry looks at both deadlines.
Effects Room::ExpireInvitations() {
  Effects out;
  for (const auto& [inviter, invited] : invitations_.Expire(now_())) {
    // Both lookups hold because Depart drops a leaving member's invitations.
    const std::string& from = members_.at(invited).name;
    const std::string& to = members_.at(inviter).name;
    out.Add(Delivery{inviter, Encode(lobby::DeclineData{from, to}, lobby::Decline)});
    Note(program::LogLevel::kInfo, "invitation expired", inviter, {{"to", from}}, out);
  }
  ExpireAcceptedGames(out);
  return out;
}

// The earlier of the two deadlines, or nothing when neither an invitation nor an accepted game is
// waiting: with one due in 20 s and the other in 5 s, it is the one in 5 s.
std::optional<Room::Clock::time_point> Room::NextExpiry() const {
  std::optional<Clock::time_point> next = invitations_.NextDeadline();
  if (const auto due = accepted_games_.NextDeadline(); due && (!next || *due < *next)) next = due;
  return next;
}

// Checks what can be checked here, then leaves the question of who owns the name to the caller as
// a NameClaim. The answer comes back through NameOwnerFound or NameUnchecked; until then the
// member is in kClaiming and its messages are held. A refusal at any step ends the connection.
void Room::Join(ConnId id, Member& member, std::string_view message, Effects& out) {
  const auto record = lobby::Unmarshal<lobby::NameData>(message);
  if (record.error) {
    EndWithError(id, "the first message must be a name record", out);
    return;
  }
  const std::string& name = record.value.Name;
  if (const std::string_view problem = NameProblem(name); !problem.empty()) {
    EndWithError(id, problem, out);
    return;
  }
  // Players of other hosts are shown as name@host, which no local name may pass for.
  if (!host_name_.empty() && name.find('@') != std::string::npos) {
    EndWithError(id, "a name must not hold @ on a networked lobby", out);
    return;
  }
  support::Result<NameKey> key = KeyOf(name);
  if (key.error) {
    Note(program::LogLevel::kError, "no name key", id, {{"error", key.error.Text()}}, out);
    EndWithError(id, "the lobby could not check that name, please try again", out);
    return;
  }
  if (const std::string problem = PresenceProblem(name, key.value); !problem.empty()) {
    EndWithError(id, problem, out);
    return;
  }
  // Asked before the next line moves the key into the claim.
  const bool house = IsHouseName(key.value);
  member.claim = NameClaim{id, name, std::move(key.value), member.owner};
  // Must precede NameOwnerFound, which ignores a member in any other stage.
  Enter(id, member, Stage::kClaiming);
  // The house's name is the house account's whatever the records say, and never goes to them.
  if (house) return out.Append(NameOwnerFound(id, house_->account));
  // The member keeps its claim as well, for NameOwnerFound to take up when the answer comes.
  out.Add(member.claim);
}

// Either form of the name may match either form of the house's, so a name that is merely like the
// house's is also held to the house account.
bool Room::IsHouseName(const NameKey& key) const {
  if (!house_key_) return false;
  for (const std::string* form : {&key.skeleton, &key.folded_skeleton}) {
    if (*form == house_key_->skeleton || *form == house_key_->folded_skeleton) return true;
  }
  return false;
}

// Returns the reason a name cannot be taken now, or an empty text if it can. Exact names are
// compared with local and remote players alike; likeness is checked against local players and the
// reserved lobby name, since remote names are not put in by_key_.
std::string Room::PresenceProblem(const std::string& name, const NameKey& key) const {
  if (by_name_.count(name) != 0) return "the name " + name + " is in use";
  for (const std::string* form : {&key.skeleton, &key.folded_skeleton}) {
    const auto alike = by_key_.find(*form);
    if (alike == by_key_.end()) continue;
    // kNobody has no entry in members_, so the lookup below would throw for it.
    if (alike->second == kNobody) return "the name lobby is reserved";
    return "the name " + name + " is too like " + members_.at(alike->second).name + ", who is here";
  }
  return {};
}

// A lookup that failed refuses the name instead of letting it through unchecked.
Effects Room::NameUnchecked(ConnId id) {
  Effects out;
  const auto it = members_.find(id);
  if (it == members_.end() || it->second.stage != Stage::kClaiming) return out;  // gone meanwhile
  EndWithError(id, "the lobby could not check that name, please try again", out);
  return out;
}

// Second half of Join. An empty owner means that no account holds the name, so whoever asks may
// have it; otherwise the connection must belong to that account. If the name is held by uid 1001,
// a connection from 1002 is sent away.
Effects Room::NameOwnerFound(ConnId id, std::optional<uid_t> owner) {
  Effects out;
  const auto it = members_.find(id);
  if (it == members_.end() || it->second.stage != Stage::kClaiming) return out;  // gone meanwhile
  Member& member = it->second;
  NameClaim claim = std::exchange(member.claim, {});
  if (owner && owner != member.owner) {
    EndWithError(id, "the name " + claim.name + " belongs to another account on this host", out);
    return out;
  }
  // Another newcomer with this name, or one like it, may have been answered first.
  if (const std::string problem = PresenceProblem(claim.name, claim.key); !problem.empty()) {
    EndWithError(id, problem, out);
    return out;
  }
  // The member must be admitted before its held messages are replayed, or Handle would hold them
  // again.
  Admit(id, member, std::move(claim), out);
  // The messages are moved out of the member first, because handling one may erase the member, and
  // its own list with it, in the middle of the loop.
  for (const std::string& held : std::exchange(member.held, {})) {
    if (members_.count(id) == 0) break;  // sent away by what came before
    Handle(id, members_.at(id), held, out);
  }
  return out;
}

// Gives the member its name and tells everyone. The name goes in before the player list is sent,
// so newcomers find themselves in the list; the Connect broadcast then leaves them out.
void Room::Admit(ConnId id, Member& member, NameClaim claim, Effects& out) {
  member.name = std::move(claim.name);
  member.key = std::move(claim.key);
  // The name alone does not make the house's bot: the connection must also belong to the house
  // account, and the spelling must be exact, not just alike.
  member.house = house_ && member.name == house_->name && member.owner == house_->account;
  AddName(id, member);
  Enter(id, member, Stage::kPresent);
  Note(program::LogLevel::kInfo, "joined", id, {}, out);
  SendPlayerList(id, out);
  out.Add(RecordQuery{id, RecordQuery::Kind::kWelcome, member.name});
  Broadcast(Encode(lobby::ConnectData{member.name}, lobby::Connect), id, out, /*notice=*/true);
  SendInMatch(id, /*always=*/false, out);
  if (!host_name_.empty()) news_.push_back({LocalNews::Kind::kJoined, member.name, {}});
}

void Room::SendPlayerList(ConnId id, Effects& out) {
  for (const auto& message : *players_.Current()) out.Add(Delivery{id, message});
}

// The rate is checked before the record is read, so malformed chats use up the allowance too. Once
// WithinRate has refused, the member may be gone, and nothing but returning is allowed.
void Room::HandleChat(ConnId id, Member& member, std::string_view message, Effects& out) {
  if (!WithinRate(id, member, member.chats, AccountBudgets::Kind::kChat, out)) return;
  auto record = lobby::Unmarshal<lobby::ChatData>(message);
  if (record.error) {
    Fault(id, member, "not a well-formed chat message", out);
    return;
  }
  // Questions to the lobby, answered to the sender alone and never broadcast.
  if (record.value.Message == "!top" || record.value.Message == "!me") {
    const bool top = record.value.Message == "!top";
    out.Add(RecordQuery{id, top ? RecordQuery::Kind::kTop : RecordQuery::Kind::kMe, member.name});
    return;
  }
  auto chat = Encode(lobby::ChatData{member.name, record.value.Message}, lobby::Chat);
  // Measured on the encoded record, with the sender's name and any escaping, since that is what
  // receivers must be able to take. Being too long earns an error but is not counted as a fault.
  if (chat->size() > kMaxOutgoingBytes) {
    SendError(id,
              "that chat message is too long: a chat is at most " +
                  std::to_string(kMaxOutgoingBytes) +
                  " bytes as the lobby sends it, your name with it",
              out);
    return;
  }
  Note(program::LogLevel::kInfo, "chat", id, {{"bytes", chat->size()}}, out);
  // Nobody is left out, so a sender who is in the lobby gets its own chat back. Players in a game
  // are not in the audience.
  Broadcast(chat, kNobody, out);
  if (!host_name_.empty()) {
    news_.push_back({LocalNews::Kind::kChat, member.name, std::move(record.value.Message)});
  }
}

// Records an invitation and passes it on. It changes no stage, so a player may have several open
// at once, sent or received.
void Room::HandleInvite(ConnId id, Member& member, std::string_view message, Effects& out) {
  if (!WithinRate(id, member, member.invitations, AccountBudgets::Kind::kInvitation, out)) return;
  const auto record = lobby::Unmarshal<lobby::InviteData>(message);
  if (record.error) {
    Fault(id, member, "not a well-formed invite message", out);
    return;
  }
  const auto target = by_name_.find(record.value.To);
  if (target == by_name_.end()) {
    // A remote inviter knows the player by the name with this host added: if this host is sdf, its
    // failed invitation to bob is answered with bob@sdf.
    const std::string to =
        member.remote ? record.value.To + "@" + host_name_ : std::string(record.value.To);
    SendError(id, Mention("no player named ", to, "no such player"), out);
    return;
  }
  const Member& invited = members_.at(target->second);
  const std::string shown = Shown(invited, member);
  // The order matters: invitations_.Add records the invitation as it is asked, so it must come
  // after the checks that can refuse. A player in kLetBack is not in kInGame and can already
  // invite and be invited.
  if (target->second == id) {
    SendError(id, "you cannot invite yourself", out);
  } else if (member.stage == Stage::kInGame) {
    SendError(id, "you are in a game", out);
  } else if (invited.stage == Stage::kInGame) {
    SendError(id, shown + " is in a game", out);
  } else if (const Invitations::Added added =
                 invitations_.Add({id, target->second}, member.account, now_(), invited.house);
             added == Invitations::Added::kAlready) {
    SendError(id, "you have invited " + shown + " already", out);
  } else if (added == Invitations::Added::kTargetFull) {
    // The invited player is not told: its questions are what the bound keeps few.
    SendError(id, shown + " has too many invitations", out);
  } else {
    out.Add(Delivery{target->second,
                     Encode(lobby::InviteData{member.name, invited.name}, lobby::Invite)});
    // A remote player's own lobby has the last word: the inviter hears once it answers.
    if (!invited.remote) {
      out.Add(Delivery{id, Encode(lobby::PendingInviteData{invited.name}, lobby::PendingInvite)});
    }
    Note(program::LogLevel::kInfo, "invite", id, {{"to", invited.name}}, out);
  }
}

// Turns an invitation into an accepted game with an id of its own. Neither player's stage changes
// here: both stay free until the inviter sends StartGame, and the game is dropped if one of them
// enters another game or leaves first.
void Room::HandleAccept(ConnId id, Member& member, std::string_view message, Effects& out) {
  const auto record = lobby::Unmarshal<lobby::AcceptData>(message);
  if (record.error) {
    Fault(id, member, "not a well-formed accept message", out);
    return;
  }
  const auto inviter = by_name_.find(record.value.To);
  // Pairs are keyed as inviter, then invited. Take removes the invitation, so it is spent even
  // when the acceptance is refused further down, and accepting again needs a new one.
  if (inviter == by_name_.end() || !invitations_.Take({inviter->second, id})) {
    SendError(id, Mention("no invitation from ", record.value.To, "no such invitation"), out);
    return;
  }
  const Member& host = members_.at(inviter->second);
  if (member.stage == Stage::kInGame) {
    SendError(id, "you are in a game", out);
    return;
  }
  if (host.stage == Stage::kInGame) {
    SendError(id, host.name + " is in a game", out);
    return;
  }
  support::Result<std::string> game_id = FreshGameId();
  if (game_id.error) {
    out.Add(program::LogEntry{
        program::LogLevel::kError, "no game id", {{"error", game_id.error.Text()}}});
    SendError(id, "the lobby could not make a game, please try again", out);
    return;
  }
  // A newer acceptance between the same two players replaces the older.
  if (std::optional<std::string> replaced =
          accepted_games_.Add(game_id.value, inviter->second, id, now_())) {
    out.Add(server_link::Void{std::move(*replaced)});
  }
  // Told now, so the game server knows the game long before the inviter starts it.
  out.Add(AnnouncementOf(*accepted_games_.Find(game_id.value)));
  if (host.remote) {
    // The inviter's host runs the match, and its lobby tells the inviter.
    // It also learns whether the accepter's name is owned here, which rates the match.
    news_.push_back({LocalNews::Kind::kAccepted, member.name, member.owner ? "owned" : "",
                     host.name, game_id.value});
  } else {
    out.Add(Delivery{inviter->second,
                     Encode(lobby::AcceptedData{member.name, game_id.value}, lobby::Accepted)});
  }
  Note(program::LogLevel::kInfo, "accept", id, {{"from", host.name}, {"game", game_id.value}}, out);
}

// Take both checks that the invitation exists and removes it, so a second decline finds none. The
// inviter gets the Decline; the one who declined gets no answer.
void Room::HandleDecline(ConnId id, Member& member, std::string_view message, Effects& out) {
  const auto record = lobby::Unmarshal<lobby::DeclineData>(message);
  if (record.error) {
    Fault(id, member, "not a well-formed decline message", out);
    return;
  }
  const auto inviter = by_name_.find(record.value.To);
  if (inviter == by_name_.end() || !invitations_.Take({inviter->second, id})) {
    SendError(id, Mention("no invitation from ", record.value.To, "no such invitation"), out);
    return;
  }
  out.Add(Delivery{inviter->second,
                   Encode(lobby::DeclineData{member.name, inviter->first}, lobby::Decline)});
  Note(program::LogLevel::kInfo, "decline", id, {{"from", inviter->first}}, out);
}

// Starts a game that was accepted earlier. The players' stages are checked again because time has
// passed since the acceptance.
void Room::HandleStartGame(ConnId id, Member& member, std::string_view message, Effects& out) {
  const auto record = lobby::Unmarshal<lobby::StartGameData>(message);
  if (record.error) {
    Fault(id, member, "not a well-formed start game message", out);
    return;
  }
  const AcceptedGames::Game* held = accepted_games_.Find(record.value.GameID);
  // An unknown id and a game that is someone else's to start get the same answer.
  if (!held || held->inviter != id) {
    SendError(id, "you have no accepted game with that id", out);
    return;
  }
  // A copy, since Take removes the entry; held must not be used from here on.
  const AcceptedGames::Game game = *accepted_games_.Take(record.value.GameID);
  const Member& accepter = members_.at(game.accepter);
  const bool member_playing = member.stage == Stage::kInGame;
  if (member_playing || accepter.stage == Stage::kInGame) {
    // The game is already out of accepted_games_, so no later expiry would withdraw its
    // announcement.
    out.Add(server_link::Void{game.id});
    SendError(id, member_playing ? "you are in a game" : Shown(accepter, member) + " is in a game",
              out);
    // A remote accepter's lobby holds the game too; like a local accepter, it is told nothing.
    if (accepter.remote) TellGameOff(game.accepter, id, game.id, {}, out);
    return;
  }
  StartMatch(game, out);
}

// An id already in use is reported as an error, not drawn again; the player is asked to try once
// more.
support::Result<std::string> Room::FreshGameId() const {
  support::Result<std::string> game_id = new_game_id_();
  // An id still in use would make two games one: each table keeps one game per id.
  if (!game_id.error &&
      (accepted_games_.Find(game_id.value) || started_games_.count(game_id.value) != 0)) {
    game_id.error = support::Error::New("game id " + game_id.value + " is in use");
  }
  return game_id;
}

// Moves both players into the game. The game must have been taken out of accepted_games_
// beforehand, or DropGamesOf below would find it among the player's other accepted games and void
// the very match being started.
void Room::StartMatch(const AcceptedGames::Game& game, Effects& out) {
  const ConnId id = game.inviter;
  const ConnId accepter_id = game.accepter;
  const std::string& game_id = game.id;
  Member& member = members_.at(id);
  Member& accepter = members_.at(accepter_id);
  // The announcement is made now and stored, because a started game may outlast one of its
  // players, and AnnouncementOf needs both to be members.
  started_games_[game_id] = {id, accepter_id, AnnouncementOf(game)};
  for (const ConnId player : {id, accepter_id}) {
    Member& playing = members_.at(player);
    // Read by Depart: someone who has played is not announced as gone with a mere notice.
    playing.played = true;
    if (!host_name_.empty() && !playing.remote) {
      news_.push_back({LocalNews::Kind::kPlaying, playing.name, {}});
    }
    if (playing.house) {
      // Many at once: it stays in the lobby, its invitations and accepted games standing.
      playing.house_games.insert(game_id);
      // Must follow the insert, since Enter counts a member with house games as playing even in
      // kPresent. The bot thus stays in the audience and is listed as in a match.
      Enter(player, playing, Stage::kPresent);
      continue;
    }
    // A remote inviter's game is its host's to end: this host keeps it only while its own
    // player is in it.
    if (!playing.remote || player != id) playing.started_game = game_id;
    // Takes the player out of the audience, so the broadcasts at the end do not reach it.
    Enter(player, playing, Stage::kInGame);
    invitations_.DropOf(player);
    // The partners of the player's other accepted games are told, as they would otherwise wait for
    // a start that cannot come.
    DropGamesOf(player, /*tell_partner=*/true, out);
  }
  // The accepter is the one to be told: directly if it is here, or through the news if it belongs
  // to another host.
  if (accepter.remote) {
    news_.push_back({LocalNews::Kind::kStarted, member.name, {}, accepter.name, game_id});
  } else {
    out.Add(Delivery{accepter_id,
                     Encode(lobby::StartGameData{accepter.name, game_id}, lobby::StartGame)});
  }
  // The log entry goes under a local player: the inviter, unless it is remote.
  const ConnId noted = member.remote ? accepter_id : id;
  Note(program::LogLevel::kInfo, "start game", noted,
       {{"game", game_id}, {"with", member.remote ? member.name : accepter.name}}, out);
  // Both players are in the game now, so only the others hear what they can watch.
  Broadcast(Encode(lobby::CurrentlyConnectedData{{member.name, accepter.name}}, lobby::InMatch),
            kNobody, out);
  Broadcast(Encode(lobby::ChatData{std::string(kLobbyName), member.name + " vs " + accepter.name +
                                                                " started: /watch " + game_id},
                   lobby::Chat),
            kNobody, out);
}

// With a burst of 5 chats and 1 per second it reads "at most 5 chats at once, then 1 a second".
// The limits are doubles, and the cast drops a fraction.
std::string Room::TooFastText(AccountBudgets::Kind kind) const {
  const bool chat = kind == AccountBudgets::Kind::kChat;
  const Rate& rate = chat ? limits_.chat : limits_.invitations;
  const auto whole = [](double n) { return std::to_string(static_cast<long long>(n)); };
  return "you are sending too fast: at most " + whole(rate.burst) +
         (chat ? " chats" : " invitations") + " at once, then " + whole(rate.per_second) +
         " a second";
}

// Returns whether the message may go on. A false result may mean that the member was sent away, so
// the caller must return without touching it.
bool Room::WithinRate(ConnId id, Member& member, TokenBucket& bucket, AccountBudgets::Kind kind,
                      Effects& out) {
  // Bounded at its own lobby, and here by its host's budget (lobby_network.cpp).
  if (member.remote) return true;
  const Clock::time_point now = now_();
  // Both the connection's own bucket and its account's budget must allow it. Ready looks without
  // taking, so a connection that is over its own limit does not use up what the account's other
  // connections share.
  if (bucket.Ready(now) && budgets_.Take(member.account, kind, now)) return bucket.Take(now);
  // Refusals have a bucket of their own: while it lasts the sender is told to slow down, and once
  // it is empty the connection is ended.
  if (member.refusals.Take(now)) {
    SendError(id, TooFastText(kind), out);
  } else {
    Note(program::LogLevel::kWarn, "flood", id, {}, out);
    EndWithError(id, "you kept sending too fast", out);
  }
  return false;
}

// Nothing here lowers the count, so faults add up over the whole stay. The one that reaches
// kMaxFaults ends the connection, after which member refers to nothing.
void Room::Fault(ConnId id, Member& member, std::string_view why, Effects& out) {
  ++member.faults;
  // Logged first, because Note looks the member up and EndWithError erases it.
  Note(program::LogLevel::kWarn, "fault", id, {{"why", why}}, out);
  if (member.faults >= kMaxFaults) {
    EndWithError(id, "too many bad messages", out);
  } else {
    SendError(id, why, out);
  }
}

// The id must still be in members_, or at() throws; callers that go on to erase the member log
// before they do.
void Room::Note(program::LogLevel level, std::string_view msg, ConnId id,
                std::initializer_list<program::LogField> more, Effects& out) const {
  program::LogEntry entry{level, std::string(msg), {}};
  const std::string& name = members_.at(id).name;
  // The name stays empty until Admit sets it, so entries about earlier stages carry the connection
  // id alone.
  if (!name.empty()) entry.fields.emplace_back("name", name);
  entry.fields.emplace_back("conn", id);
  entry.fields.insert(entry.fields.end(), more.begin(), more.end());
  out.Add(std::move(entry));
}

void Room::SendError(ConnId id, std::string_view text, Effects& out) {
  out.Add(Delivery{id, Encode(lobby::ErrorData{std::string(text)}, lobby::Error)});
}

void Room::SendGameOff(ConnId id, const std::string& game_id, Effects& out) {
  out.Add(
      Delivery{id, Encode(lobby::StartGameData{members_.at(id).name, game_id}, lobby::GameOff)});
}

// The error goes ahead of the Closing so that the client can read why it was sent away. The member
// is erased on return, and references to it held by callers are dead.
void Room::EndWithError(ConnId id, std::string_view text, Effects& out) {
  SendError(id, text, out);
  out.Add(Closing{id});
  Depart(id, "sent away: " + std::string(text), out);
}

// Removes a member and everything that refers to it. The order is strict: what needs the member's
// name or entry comes before the erase, and the partners and the audience are dealt with after it.
void Room::Depart(ConnId id, std::string_view why, Effects& out) {
  Note(program::LogLevel::kInfo, "left", id, {{"why", why}}, out);
  Member& member = members_.at(id);
  // Also empties house_games; otherwise Enter would leave the id in in_match_, and SendInMatch
  // would look up a member that is gone.
  LeaveStartedGame(id, member, out);
  // Remote members are not counted in the account budgets, so there is nothing to give back for
  // them.
  if (!member.remote) budgets_.Leave(member.account, now_());
  // Asked before the stage becomes kGone, which Named would count as named even for a connection
  // that never got a name.
  const bool named = Named(member);
  if (named) RemoveName(id, member);
  Enter(id, member, Stage::kGone);
  // Moved out after RemoveName, which still needs it to find the entry. The name and both flags
  // are kept because the erase destroys the member.
  const std::string name = std::move(member.name);
  const bool played = member.played;
  const bool remote = member.remote;
  members_.erase(id);
  const bool invited = invitations_.DropOf(id);
  // The partners must not be told from here: their text is built from this member's entry, which
  // has just been erased.
  const bool accepted = DropGamesOf(id, /*tell_partner=*/false, out);
  // A connection that never got a name was not announced, so nobody needs to hear that it left.
  if (!named) return;
  if (!remote && !host_name_.empty()) news_.push_back({LocalNews::Kind::kLeft, name, {}});
  // Leaving ends what clients may hold about the player beside its presence: a game they
  // count it in, an invitation, an accepted game; a list that no longer names it would not.
  Broadcast(Encode(lobby::DisconnectData{name}, lobby::Disconnect), id, out,
            /*notice=*/!played && !invited && !accepted);
}

// Goes to local members in kPresent or kLetBack, as Enter keeps them in audience_. Remote members
// are not in it.
void Room::Broadcast(const std::shared_ptr<const std::string>& message, ConnId except, Effects& out,
                     bool notice) {
  out.steps.reserve(out.steps.size() + audience_.size());
  for (const ConnId id : audience_) {
    if (id != except) out.Add(Delivery{id, message, notice});
  }
}

// The one place where a stage may be set: audience_ and in_match_ follow from it, and setting the
// stage directly would leave them out of date. It can be called again with the same stage, which
// is how a change in house_games is taken up.
void Room::Enter(ConnId id, Member& member, Stage stage) {
  member.stage = stage;
  if (member.remote) return;  // heard and counted by its own lobby
  // audience_ is kept sorted by id without duplicates, which this search relies on.
  const auto at = std::lower_bound(audience_.begin(), audience_.end(), id);
  const bool heard = at != audience_.end() && *at == id;
  const bool hears = stage == Stage::kPresent || stage == Stage::kLetBack;
  if (hears && !heard) audience_.insert(at, id);
  if (!hears && heard) audience_.erase(at);
  // The house's bot with two games under way is in both lists: present for chat, and shown as
  // playing.
  if (stage == Stage::kInGame || !member.house_games.empty()) {
    in_match_.insert(id);
  } else {
    in_match_.erase(id);
  }
}

bool Room::Named(const Member& member) {
  return member.stage != Stage::kArriving && member.stage != Stage::kClaiming;
}

// emplace does not replace an entry, so the name and its forms must be free; PresenceProblem has
// checked that for local names. If the two forms are equal, the second emplace does nothing.
void Room::AddName(ConnId id, const Member& member) {
  by_name_.emplace(member.name, id);
  if (!member.remote) {
    by_key_.emplace(member.key.skeleton, id);
    by_key_.emplace(member.key.folded_skeleton, id);
  }
  players_.Add(id, member.name);
}

// Erases by name and form without comparing ids. That is right because a newcomer whose forms
// match an entry is refused, so these entries are this member's own.
void Room::RemoveName(ConnId id, const Member& member) {
  by_name_.erase(member.name);
  if (!member.remote) {
    by_key_.erase(member.key.skeleton);
    by_key_.erase(member.key.folded_skeleton);
  }
  players_.Remove(id);
}

// Voids the accepted games a member has part in, on either side, and says whether there were any.
// With tell_partner set, the member must still be in members_, because its name goes into the
// text.
bool Room::DropGamesOf(ConnId id, bool tell_partner, Effects& out) {
  const std::vector<AcceptedGames::Game> dropped = accepted_games_.TakeOf(id);
  for (const AcceptedGames::Game& game : dropped) {
    const ConnId partner = game.inviter == id ? game.accepter : game.inviter;
    out.Add(server_link::Void{game.id});
    if (tell_partner) {
      TellGameOff(partner, id, game.id,
                  Shown(members_.at(id), members_.at(partner)) + " is in another game", out);
    }
  }
  return !dropped.empty();
}

// Says a line in the lobby's name to the audience and to the two named players, wherever they are.
// A line too long for clients is dropped without a word.
void Room::Tell(std::string_view text, const std::array<std::string, 2>& players, Effects& out) {
  const auto line =
      Encode(lobby::ChatData{std::string(kLobbyName), std::string(text)}, lobby::Chat);
  if (line->size() > kMaxOutgoingBytes) return;
  Broadcast(line, kNobody, out);
  for (const std::string& name : players) {
    const auto found = by_name_.find(name);
    // A player in a game is outside the audience, so this is its one copy; one who is back has had
    // the line from the broadcast.
    if (found != by_name_.end() && members_.at(found->second).stage == Stage::kInGame) {
      out.Add(Delivery{found->second, line});
    }
  }
}

// Both players are sure to be members still, since Depart drops the accepted games of whoever
// leaves.
void Room::ExpireAcceptedGames(Effects& out) {
  for (const AcceptedGames::Game& game : accepted_games_.Expire(now_())) {
    const Member& inviter = members_.at(game.inviter);
    const Member& accepter = members_.at(game.accepter);
    out.Add(server_link::Void{game.id});
    // Each lobby of a game across hosts keeps its own time, and tells only its own player.
    if (!inviter.remote) {
      TellGameOff(game.inviter, game.accepter, game.id,
                  "the game with " + Shown(accepter, inviter) + " did not start in time", out);
    }
    if (!accepter.remote) {
      TellGameOff(game.accepter, game.inviter, game.id,
                  "the game with " + Shown(inviter, accepter) + " did not start in time", out);
    }
    Note(program::LogLevel::kInfo, "accepted game expired",
         inviter.remote ? game.accepter : game.inviter,
         {{"game", game.id}, {"with", inviter.remote ? inviter.name : accepter.name}}, out);
  }
}

// Describes a game for the game server, with the inviter in the first seat. Both players must
// still be members, or at() throws.
server_link::Announcement Room::AnnouncementOf(const AcceptedGames::Game& game) const {
  const auto seat = [this](ConnId id) {
    const Member& member = members_.at(id);
    // A remote member has no owner here; what its host said of its name is the mark.
    return server_link::Seat{member.name, member.owner, member.house,
                             member.remote && member.owned_elsewhere};
  };
  server_link::Announcement announced{game.id, {seat(game.inviter), seat(game.accepter)}};
  // A remote inviter's host runs the match; this host's game server relays its player there.
  if (const Member& inviter = members_.at(game.inviter); inviter.remote) {
    // For ann@tilde the last @ is at index 3, so the host is what starts at index 4: tilde.
    announced.host = inviter.name.substr(inviter.name.rfind('@') + 1);
  }
  return announced;
}

// Both fields are emptied before LeaveGame runs, so the member no longer counts as being in the
// games, and the loop walks a set that nothing else can change.
void Room::LeaveStartedGame(ConnId id, Member& member, Effects& out) {
  LeaveGame(id, std::exchange(member.started_game, {}), out);
  for (const std::string& game_id : std::exchange(member.house_games, {})) {
    LeaveGame(id, game_id, out);
  }
}

// One player leaves a started game. The game is kept while the partner is still in it, and is
// erased and voided when nobody is left.
void Room::LeaveGame(ConnId id, const std::string& game_id, Effects& out) {
  const auto game = started_games_.find(game_id);
  if (game == started_games_.end()) return;
  const ConnId partner = game->second.inviter == id ? game->second.accepter : game->second.inviter;
  const auto other = members_.find(partner);
  // The partner still plays, or has yet to say it is back, so the game stands until it leaves in
  // turn or the match ends.
  if (other != members_.end() && other->second.started_game == game_id) return;
  // The house's bot does not keep a game alive once the other player has left. It is announced as
  // back when its last game goes: from two games to one, nothing is said.
  if (other != members_.end() && other->second.house_games.erase(game_id) != 0 &&
      other->second.house_games.empty()) {
    BackFromMatch({partner}, Stage::kPresent, out);
  }
  started_games_.erase(game);
  out.Add(server_link::Void{game_id});
}

// Brings players back from a match and tells the lobby in a single record. Enter runs for all of
// them before the broadcast, so they are in the audience again and hear of their own return.
void Room::BackFromMatch(const std::vector<ConnId>& ids, Stage stage, Effects& out) {
  if (ids.empty()) return;
  lobby::CurrentlyConnectedData back;
  for (const ConnId id : ids) {
    Member& member = members_.at(id);
    // A remote player is back at its own lobby's word, which tells the others.
    Enter(id, member, member.house || member.remote ? Stage::kPresent : stage);
    back.Players.push_back(member.name);
    if (!member.remote && !host_name_.empty()) {
      news_.push_back({LocalNews::Kind::kBack, member.name, {}});
    }
  }
  Broadcast(Encode(back, lobby::BackInLobby), kNobody, out);
  // While in the game they missed the broadcasts of who started and who came back, so each local
  // one gets the whole list; even an empty list is sent, as it replaces what the client knew.
  for (const ConnId id : ids) {
    if (!members_.at(id).remote) SendInMatch(id, /*always=*/true, out);
  }
}

// Sends the list of who is playing, split so that parts keep within kMaxOutgoingBytes. Without
// always, nothing is sent when nobody plays.
void Room::SendInMatch(ConnId id, bool always, Effects& out) {
  if (in_match_.empty() && !always) return;
  // In parts a client reads whole: the first says who plays, the others add to it.
  int type = lobby::InMatchNow;
  // The size of a record without names, taken off below to learn what one name adds. If names add
  // 5 bytes each, three add 5, 6 and 6 with their commas: 17 over the empty size.
  const std::size_t empty = Encode(lobby::CurrentlyConnectedData{}, type)->size();
  lobby::CurrentlyConnectedData part;
  std::size_t bytes = empty;
  for (const ConnId player : in_match_) {
    const std::string& name = members_.at(player).name;
    // The name as the list holds it, escaped, and the comma before it.
    const std::size_t adds = Encode(lobby::CurrentlyConnectedData{{name}}, type)->size() - empty;
    // The part must hold a name already before it is sent off, so a long first name does not cause
    // an empty part to go out.
    if (!part.Players.empty() && bytes + 1 + adds > kMaxOutgoingBytes) {
      out.Add(Delivery{id, Encode(part, type)});
      type = lobby::InMatch;
      part.Players.clear();
      bytes = empty;
    }
    bytes += (part.Players.empty() ? 0 : 1) + adds;
    part.Players.push_back(name);
  }
  // The last part, which is also the one empty list when always is set and nobody plays.
  out.Add(Delivery{id, Encode(part, type)});
}

// Accepted games are described afresh, since both their players are present; started ones use the
// stored announcement, because a player may have left since.
std::vector<server_link::Announcement> Room::HeldGames() const {
  std::vector<server_link::Announcement> held;
  held.reserve(accepted_games_.size() + started_games_.size());
  for (const auto& [game_id, game] : accepted_games_) held.push_back(AnnouncementOf(game));
  for (const auto& [game_id, game] : started_games_) held.push_back(game.announced);
  return held;
}

// Takes players out of a finished match and tells the lobby the result. The game may be unknown
// here if its players have left it already; the result is logged and told all the same.
Effects Room::MatchEnded(const match::MatchResult& result) {
  Effects out;
  out.Add(program::LogEntry{
      program::LogLevel::kInfo,
      "match ended",
      {{"game", result.game_id},
       {"player1", result.names[0]},
       {"player2", result.names[1]},
       {"score", std::to_string(result.score[0]) + "-" + std::to_string(result.score[1])},
       {"winner", result.winner ? result.names[*result.winner] : std::string()},
       {"ending", match::EndingName(result.ending)},
       {"ticks", result.ticks}}});
  const auto game = started_games_.find(result.game_id);
  if (game != started_games_.end()) {
    // Its players are out of it, whether or not their clients say so, and may play again.
    std::vector<ConnId> back;
    for (const ConnId player : {game->second.inviter, game->second.accepter}) {
      const auto member = members_.find(player);
      if (member == members_.end()) continue;
      std::set<std::string, std::less<>>& house_games = member->second.house_games;
      // The bot may have other games going, and is back only when this was the last.
      if (house_games.erase(result.game_id) != 0) {
        if (house_games.empty()) back.push_back(player);  // its last game is over
        continue;
      }
      // Someone who left this game, and perhaps started another, is not pulled out of what it is
      // doing now. A remote inviter is passed over too, as StartMatch does not set its
      // started_game.
      if (member->second.started_game != result.game_id) continue;
      member->second.started_game.clear();
      back.push_back(player);
    }
    started_games_.erase(game);
    // kLetBack makes the players free at once, while the name record their clients may still send
    // is taken quietly and not as a fault.
    BackFromMatch(back, Stage::kLetBack, out);
  }
  // Told after the players are back, so that they hear the result with the rest of the audience.
  if (const std::string text = ResultText(result); !text.empty()) Tell(text, result.names, out);
  // A player of another host accepted an invitation from here and played through its own
  // host's relay: that host's lobby hears how the match ended, though both players have left.
  if (!host_name_.empty() && result.names[0].find('@') == std::string::npos &&
      result.names[1].find('@') != std::string::npos) {
    news_.push_back({LocalNews::Kind::kEnded, result.names[0],
                     ResultTextFor(result, result.names[1]), result.names[1], result.game_id});
  }
  return out;
}

}  // namespace lobby_server
