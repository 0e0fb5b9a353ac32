// The room's side of a network of lobbies: players of other hosts as members without a
// connection, and what this host's players do with them.
#include <cassert>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/server/lobby/room.hpp"
#include "internal/server/lobby/standing_text.hpp"

namespace lobby_server {
namespace {

constexpr ConnId kEveryone = 0;  // no connection has it: a broadcast leaves nobody out

// Encodes a record once behind a shared pointer to const bytes, so that a broadcast can hand the
// same bytes to every recipient.
template <class Record>
std::shared_ptr<const std::string> Message(const Record& record, int type) {
  support::Result<std::string> bytes = lobby::Marshal(record, type);
  assert(!bytes.error && "lobby records hold only texts and always encode");
  return std::make_shared<const std::string>(std::move(bytes.value));
}

}  // namespace

// The name set here is the suffix that Shown and ResultTextFor put on local names. Until it is
// set, a local name would go out as "ann@", with no host after the sign.
void Room::JoinNetwork(std::string host_name) {
  host_name_ = std::move(host_name);
}

// On host "east", the local player "ann" is "ann@east" to the remote "bob@west" and plain "ann" to
// another local player. A remote player's stored name already carries its host, so it is returned
// unchanged whoever looks.
std::string Room::Shown(const Member& player, const Member& viewer) const {
  if (viewer.remote && !player.remote) return player.name + "@" + host_name_;
  return player.name;
}

Effects Room::RemoteJoined(const std::string& name) {
  Effects out;
  if (by_name_.count(name) != 0) return out;  // told again: present already
  // Ids count up from kFirstRemoteId and are not reused: a player who leaves and joins again gets
  // a new one, so nothing kept under the old id can reach it.
  const ConnId id = next_remote_id_++;
  Member& member = members_.emplace(id, Member(limits_, now_())).first->second;
  // The flag and the name are set before AddName and Enter, which read them from the member: a
  // remote name gets no look-alike keys, and a remote player does not join the broadcast audience.
  member.remote = true;
  member.name = name;
  member.account = "remote " + name;  // an account of its own: its host bounds its sending
  AddName(id, member);
  Enter(id, member, Stage::kPresent);
  Broadcast(Message(lobby::ConnectData{name}, lobby::Connect), id, out, /*notice=*/true);
  return out;
}

Effects Room::RemoteLeft(const std::string& name) {
  Effects out;
  const auto found = by_name_.find(name);
  // The remote check keeps another host's word from removing a local player who happens to match
  // the name.
  if (found != by_name_.end() && members_.at(found->second).remote) {
    Depart(found->second, "gone from the network", out);
  }
  return out;
}

void Room::RemotePlaying(const std::string& name, bool playing) {
  const auto found = by_name_.find(name);
  if (found == by_name_.end()) return;
  Member& member = members_.at(found->second);
  // Only the stage moves. Nothing is sent, which is why this returns no effects, unlike its
  // neighbours.
  if (member.remote) Enter(found->second, member, playing ? Stage::kInGame : Stage::kPresent);
}

Effects Room::RemoteChat(const std::string& from, const std::string& text) {
  Effects out;
  const auto found = by_name_.find(from);
  if (found == by_name_.end() || !members_.at(found->second).remote) return out;
  auto chat = Message(lobby::ChatData{from, text}, lobby::Chat);
  // The limit is checked on the encoded message, since the type byte and the sender's name count
  // as well as the text. A longer line is dropped without an answer, because a client would not
  // read it as one whole message.
  if (chat->size() <= kMaxOutgoingBytes) Broadcast(chat, kEveryone, out);
  return out;
}

Effects Room::ReceiveFromRemote(const std::string& from, std::string_view message) {
  Effects out;
  const auto found = by_name_.find(from);
  if (found == by_name_.end() || !members_.at(found->second).remote || message.empty()) {
    return out;
  }
  Member& member = members_.at(found->second);
  // The cast keeps a type byte above 127 from turning negative where char is signed. Types other
  // than the two below are ignored: accepting and starting across hosts have their own entry
  // points, which carry the game id.
  const int type = static_cast<unsigned char>(message[0]);
  if (type == lobby::Invite) HandleInvite(found->second, member, message, out);
  if (type == lobby::Decline) HandleDecline(found->second, member, message, out);
  return out;
}

Effects Room::RemoteInviteAnswer(const std::string& inviter, const std::string& invited,
                                 const std::string& refusal) {
  Effects out;
  const auto from = by_name_.find(inviter);
  const auto to = by_name_.find(invited);
  if (from == by_name_.end() || to == by_name_.end() || !members_.at(to->second).remote ||
      members_.at(from->second).remote) {
    return out;
  }
  if (refusal.empty()) {
    // Not after its expiry or an answer: the invitation must be pending still.
    if (!invitations_.IsPending({from->second, to->second})) return out;
    out.Add(
        Delivery{from->second, Message(lobby::PendingInviteData{invited}, lobby::PendingInvite)});
  } else if (invitations_.Take({from->second, to->second})) {
    // Take both tests for the invitation and removes it, so a refusal that comes after its expiry
    // or an answer tells the inviter nothing.
    out.Add(Delivery{from->second, Message(lobby::ErrorData{refusal}, lobby::Error)});
  }
  return out;
}

// Runs on the inviter's host, which will hold the match: here `remote` is the accepter and `local`
// the inviter.
Effects Room::RemoteAccepted(const std::string& remote, const std::string& local,
                             const std::string& game_id, bool owned) {
  Effects out;
  const auto accepter = by_name_.find(remote);
  const auto inviter = by_name_.find(local);
  if (accepter == by_name_.end() || inviter == by_name_.end() ||
      !members_.at(accepter->second).remote || members_.at(inviter->second).remote) {
    return out;
  }
  Member& guest = members_.at(accepter->second);
  const Member& host = members_.at(inviter->second);
  // What the accepter would have heard had it accepted here, as its lobby shows it.
  std::string refusal;
  // The invitation is used up even when the game id then proves to be taken, so another try needs
  // a new invitation. The id is checked because it arrives with the call instead of being made
  // here.
  if (!invitations_.Take({inviter->second, accepter->second})) {
    refusal = "no invitation from " + Shown(host, guest);
  } else if (accepted_games_.Find(game_id) || started_games_.count(game_id) != 0) {
    refusal = "the lobby could not make a game, please try again";
  }
  if (!refusal.empty()) {
    // The accepter is remote, so this queues a kGameOff for its lobby. The local inviter hears
    // nothing of a refused acceptance.
    TellGameOff(accepter->second, inviter->second, game_id, refusal, out);
    Note(program::LogLevel::kInfo, "remote accept refused", inviter->second,
         {{"from", remote}, {"game", game_id}, {"why", refusal}}, out);
    return out;
  }
  if (std::optional<std::string> replaced =
          accepted_games_.Add(game_id, inviter->second, accepter->second, now_())) {
    // Adding a game may push out an earlier accepted one. The game server was told of that one, so
    // it must be told that it is void.
    out.Add(server_link::Void{std::move(*replaced)});
  }
  guest.owned_elsewhere = owned;
  // Find cannot come back empty here, as Add has just stored the game under this id.
  out.Add(AnnouncementOf(*accepted_games_.Find(game_id)));
  out.Add(
      Delivery{inviter->second, Message(lobby::AcceptedData{remote, game_id}, lobby::Accepted)});
  Note(program::LogLevel::kInfo, "accepted", inviter->second, {{"by", remote}, {"game", game_id}},
       out);
  return out;
}

// Runs on the accepter's host, the mirror of RemoteAccepted: here `remote` is the inviter and
// `local` the accepter.
Effects Room::RemoteStarted(const std::string& remote, const std::string& local,
                            const std::string& game_id) {
  Effects out;
  const auto inviter = by_name_.find(remote);
  const auto accepter = by_name_.find(local);
  const AcceptedGames::Game* held = accepted_games_.Find(game_id);
  // Only the game this host's player accepted from that remote inviter; any other is none of
  // the sender's to start.
  if (inviter == by_name_.end() || accepter == by_name_.end() || !held ||
      held->inviter != inviter->second || held->accepter != accepter->second ||
      !members_.at(inviter->second).remote) {
    return out;
  }
  // Its accepter is out of a game: starting another one drops the games it accepted.
  StartMatch(*accepted_games_.Take(game_id), out);
  // The order, remote inviter then local accepter, matters: RemoteMatchEnded compares the pair as
  // a whole.
  remote_matches_[game_id] = {remote, local};
  remote_match_order_.push_back(game_id);
  // RemoteMatchEnded erases from the map only, so the queue also holds the ids of ended matches,
  // and they count towards the limit. Erasing such an id again does nothing. With 16384 ids
  // queued, the next start drops the oldest.
  while (remote_match_order_.size() > kMaxRemoteMatches) {
    remote_matches_.erase(remote_match_order_.front());
    remote_match_order_.pop_front();
  }
  return out;
}

Effects Room::RemoteGameOff(const std::string& remote, const std::string& local,
                            const std::string& game_id, const std::string& why) {
  Effects out;
  const auto from = by_name_.find(remote);
  const auto to = by_name_.find(local);
  const AcceptedGames::Game* held = accepted_games_.Find(game_id);
  if (from == by_name_.end() || to == by_name_.end() || !held ||
      !members_.at(from->second).remote) {
    return out;
  }
  // Either player's host may call the game off, so the pair is matched both ways round. A game id
  // alone is not enough to end a game between others.
  const bool theirs = (held->inviter == from->second && held->accepter == to->second) ||
                      (held->inviter == to->second && held->accepter == from->second);
  if (!theirs) return out;
  accepted_games_.Take(game_id);
  out.Add(server_link::Void{game_id});
  // With no reason given, the game is still dropped and voided, but the local player is told
  // nothing.
  if (!why.empty()) {
    SendError(to->second, why, out);
    SendGameOff(to->second, game_id, out);
  }
  Note(program::LogLevel::kInfo, "game off", to->second, {{"with", remote}, {"game", game_id}},
       out);
  return out;
}

Effects Room::RemoteMatchEnded(const std::string& remote, const std::string& local,
                               const std::string& game_id, const std::string& line) {
  Effects out;
  // Only the host that ran the match, the inviter's, ends it.
  const auto match = remote_matches_.find(game_id);
  if (match == remote_matches_.end() || match->second != std::pair{remote, local}) return out;
  // Erased first, so that the same end told twice is acted on once.
  remote_matches_.erase(match);
  const auto game = started_games_.find(game_id);
  const auto accepter = by_name_.find(local);
  // The started game may be gone already, when both players were done with it before the result
  // came. The result line is still told below.
  if (game != started_games_.end()) {
    started_games_.erase(game);
    out.Add(server_link::Void{game_id});
  }
  if (accepter != by_name_.end()) {
    Member& player = members_.at(accepter->second);
    if (player.house_games.erase(game_id) != 0) {
      // The house's bot may be in several games at once, so it is back only when its last one
      // ends. Any other player is let back only if this is the game it is in now, not a later one.
      if (player.house_games.empty()) BackFromMatch({accepter->second}, Stage::kLetBack, out);
    } else if (player.started_game == game_id) {
      player.started_game.clear();
      BackFromMatch({accepter->second}, Stage::kLetBack, out);
    }
  }
  // Told as the lobby's own line, so it must be what a result line is: who beat whom.
  const bool result_line = line.starts_with(remote + " beat " + local + " ") ||
                           line.starts_with(local + " beat " + remote + " ");
  // With remote "bob@west" and local "ann", a line must start "bob@west beat ann " or "ann beat
  // bob@west ". The closing space keeps a longer name, such as "anna", from matching. A line that
  // fails is not shown, though the game has ended all the same.
  if (result_line) Tell(line, {remote, local}, out);
  return out;
}

// `partner` must be present, and so must `player` when the partner is remote, since `at` throws
// for an unknown id.
void Room::TellGameOff(ConnId partner, ConnId player, const std::string& game_id,
                       const std::string& why, Effects& out) {
  const Member& member = members_.at(partner);
  if (!member.remote) {
    SendError(partner, why, out);
    SendGameOff(partner, game_id, out);
    return;
  }
  const Member& local = members_.at(player);
  // News speaks for local players only, so a pair that are both remote yields none.
  if (!local.remote) {
    news_.push_back({LocalNews::Kind::kGameOff, local.name, why, member.name, game_id});
  }
}

std::string Room::ResultTextFor(const match::MatchResult& result, const std::string& viewer) const {
  // The viewer's name must hold an '@', or substr throws. The suffix keeps the sign, so "@west"
  // does not match a name ending in "@northwest".
  const std::string viewer_host = viewer.substr(viewer.rfind('@'));
  match::MatchResult seen = result;
  // On host "east", for the viewer "bob@west", the names "ann" and "bob@west" become "ann@east"
  // and "bob". This works on a copy, so the result itself keeps this host's names.
  for (std::string& name : seen.names) {
    if (name.find('@') == std::string::npos) {
      name += "@" + host_name_;
    } else if (name.ends_with(viewer_host)) {
      name.resize(name.size() - viewer_host.size());
    }
  }
  return ResultText(seen);
}

const std::string* Room::RemoteName(ConnId id) const {
  if (id < kFirstRemoteId) return nullptr;  // asked of every delivery: a connection's is no search
  const auto found = members_.find(id);
  if (found == members_.end() || !found->second.remote) return nullptr;
  // The pointer leads into the member itself, so it holds only until that member departs.
  return &found->second.name;
}

std::vector<std::string> Room::LocalNames(bool playing_only) const {
  std::vector<std::string> names;
  for (const auto& [id, member] : members_) {
    // A connection still arriving or claiming has no name taken yet, so other hosts do not hear of
    // it.
    if (member.remote || !Named(member)) continue;
    if (!playing_only || in_match_.count(id) != 0) names.push_back(member.name);
  }
  return names;
}

}  // namespace lobby_server
