// The room's side of a network of lobbies: players of other hosts as members without a
// connection, and what this host's players do with them.
#include <cassert>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/server/lobby/room.hpp"

namespace lobby_server {
namespace {

constexpr ConnId kEveryone = 0;  // no connection has it: a broadcast leaves nobody out

template <class Record>
std::shared_ptr<const std::string> Message(const Record& record, int type) {
  support::Result<std::string> bytes = lobby::Marshal(record, type);
  assert(!bytes.error && "lobby records hold only texts and always encode");
  return std::make_shared<const std::string>(std::move(bytes.value));
}

}  // namespace

void Room::JoinNetwork(std::string host_name) {
  host_name_ = std::move(host_name);
}

std::string Room::Shown(const Member& player, const Member& viewer) const {
  if (viewer.remote && !player.remote) return player.name + "@" + host_name_;
  return player.name;
}

Effects Room::RemoteJoined(const std::string& name) {
  Effects out;
  if (by_name_.count(name) != 0) return out;  // told again: present already
  const ConnId id = next_remote_id_++;
  Member& member = members_.emplace(id, Member(limits_, now_())).first->second;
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
  if (found != by_name_.end() && members_.at(found->second).remote) {
    Depart(found->second, "gone from the network", out);
  }
  return out;
}

void Room::RemotePlaying(const std::string& name, bool playing) {
  const auto found = by_name_.find(name);
  if (found == by_name_.end()) return;
  Member& member = members_.at(found->second);
  if (member.remote) Enter(found->second, member, playing ? Stage::kInGame : Stage::kPresent);
}

Effects Room::RemoteChat(const std::string& from, const std::string& text) {
  Effects out;
  const auto found = by_name_.find(from);
  if (found == by_name_.end() || !members_.at(found->second).remote) return out;
  auto chat = Message(lobby::ChatData{from, text}, lobby::Chat);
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
    out.Add(Delivery{from->second, Message(lobby::ErrorData{refusal}, lobby::Error)});
  }
  return out;
}

void Room::RefuseRemoteGame(ConnId id, const Member& member, ConnId inviter, Effects& out) {
  const std::string& inviter_name = members_.at(inviter).name;
  SendError(id, "a game with a player of another host cannot be played yet", out);
  out.Add(
      Delivery{inviter, Message(lobby::DeclineData{member.name, inviter_name}, lobby::Decline)});
  Note(program::LogLevel::kInfo, "remote game refused", id, {{"from", inviter_name}}, out);
}

const std::string* Room::RemoteName(ConnId id) const {
  if (id < kFirstRemoteId) return nullptr;  // asked of every delivery: a connection's is no search
  const auto found = members_.find(id);
  if (found == members_.end() || !found->second.remote) return nullptr;
  return &found->second.name;
}

std::vector<std::string> Room::LocalNames(bool playing_only) const {
  std::vector<std::string> names;
  for (const auto& [id, member] : members_) {
    if (member.remote || !Named(member)) continue;
    if (!playing_only || in_match_.count(id) != 0) names.push_back(member.name);
  }
  return names;
}

}  // namespace lobby_server
