/*
 * Carries a room's news to the lobbies of other hosts and theirs into the room. Outgoing news
 * passes through Send, which stamps it with host and epoch, numbers the sequenced kinds and keeps
 * their bytes for sending again. Incoming messages are checked in OnMessage, put through
 * RemoteHosts, which says what to apply and what to ask for, and then reach the room in
 * ApplyRemote. The room's effects go back to the owner through apply_. Start has to succeed before
 * anything is published, since it opens the connection.
 */
#include "internal/server/lobby/lobby_network.hpp"

#include <algorithm>
#include <variant>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/network/subjects.hpp"
#include "internal/program/log.hpp"
#include "internal/server/lobby/game_id.hpp"
#include "internal/server/lobby/name_rules.hpp"

namespace lobby_server {
namespace {

constexpr std::string_view kTopic = "lobby";
constexpr Rate kDropLogRate{10, 1};  // log lines about dropped messages

using Clock = std::chrono::steady_clock;

// A player of the host that sent the news: a name that host could have registered.
bool HostPlayer(std::string_view name) {
  // An '@' is refused because it separates player from host in the full names built by
  // ApplyRemote.
  return NameProblem(name).empty() && name.find('@') == std::string_view::npos;
}

// "name@host" split, when host is `self` and name a possible player.
std::string LocalPart(std::string_view at_name, std::string_view self) {
  // The last '@' splits the name. With self "b", "ann@b" gives "ann", while "ann@x@b" leaves
  // "ann@x", which HostPlayer refuses, so the result is empty.
  const auto at = at_name.rfind('@');
  if (at == std::string_view::npos || at_name.substr(at + 1) != self) return {};
  const std::string_view name = at_name.substr(0, at);
  return HostPlayer(name) ? std::string(name) : std::string();
}

}  // namespace

LobbyNetwork::LobbyNetwork(asio::io_context& io, Room& room, network::Settings settings,
                           std::string host, std::function<void(Effects)> apply)
    : io_(io),
      room_(room),
      settings_(std::move(settings)),
      host_(std::move(host)),
      subject_(network::HostSubject(host_, kTopic)),
      apply_(std::move(apply)),
      beat_(io),
      hosts_(host_),
      drop_log_(kDropLogRate, Clock::now()) {}

// The epoch and the room's own host name are set before the connection opens, so they are in place
// for the first message either way. An error at any step is returned at once, and the beat is not
// started.
support::Error LobbyNetwork::Start() {
  support::Result<std::string> epoch = NewGameId();  // random: each run of the lobby its own
  if (epoch.error) return epoch.error;
  epoch_ = std::move(epoch.value);
  room_.JoinNetwork(host_);
  auto opened = network::Connection::Open(
      io_, settings_,
      {.message = [this](network::Message message) { OnMessage(std::move(message)); },
       .link = [this](bool up) { OnLink(up); }});
  if (opened.error) return opened.error;
  connection_ = std::move(opened.value);
  // Only the lobbies' news: the relays' records and the results are other servers' traffic.
  if (support::Error error = connection_->Subscribe(network::HostSubject("*", kTopic))) {
    return error;
  }
  program::LogInfo("network joined", {{"host", host_}});
  // Sends the first beat now and starts the timer that repeats it.
  Beat();
  return {};
}

void LobbyNetwork::OnLink(bool up) {
  if (!up) return;
  // Told at once, so the others see this host back without waiting for the next beat.
  News beat;
  beat.kind = "beat";
  // The beat repeats the last number given out, which shows a listener how far this host's news
  // has come.
  beat.seq = seq_;
  Send(std::move(beat));
}

void LobbyNetwork::Beat() {
  News beat;
  beat.kind = "beat";
  beat.seq = seq_;
  Send(std::move(beat));
  // Hosts that have gone silent yield news of their own here, applied just as if it had arrived
  // from them.
  for (News& gone : hosts_.Expire(Clock::now())) ApplyRemote(std::move(gone));
  beat_.expires_after(kBeatInterval);
  beat_.async_wait([this](const asio::error_code& error) {
    // A cancelled wait comes with an error and ends the chain; otherwise each beat arms the next.
    if (!error) Beat();
  });
}

void LobbyNetwork::Publish() {
  // Takes the room's news in its order and gives each kind its word on the network, the same words
  // ApplyRemote tests for.
  for (LocalNews& local : room_.TakeNews()) {
    News news;
    switch (local.kind) {
      case LocalNews::Kind::kJoined:
        news.kind = "joined";
        break;
      case LocalNews::Kind::kLeft:
        news.kind = "left";
        break;
      case LocalNews::Kind::kPlaying:
        news.kind = "playing";
        break;
      case LocalNews::Kind::kBack:
        news.kind = "back";
        break;
      case LocalNews::Kind::kChat:
        news.kind = "chat";
        break;
      case LocalNews::Kind::kAccepted:
        news.kind = "accepted";
        break;
      case LocalNews::Kind::kStarted:
        news.kind = "started";
        break;
      case LocalNews::Kind::kGameOff:
        // The room's "game off" travels as "voided".
        news.kind = "voided";
        break;
      case LocalNews::Kind::kEnded:
        news.kind = "ended";
        break;
    }
    news.from = std::move(local.name);
    news.text = std::move(local.text);
    news.to = std::move(local.to);
    news.game = std::move(local.game);
    Send(std::move(news));
  }
}

void LobbyNetwork::Deliver(const std::string& to, const std::string& message) {
  if (message.empty()) return;
  // The first byte is the message's type. Without the cast a value above 127 could turn negative
  // where char is signed.
  const int type = static_cast<unsigned char>(message[0]);
  News news;
  if (type == lobby::Invite) {
    const auto record = lobby::Unmarshal<lobby::InviteData>(message);
    if (record.error) return;
    news.kind = "invite";
    // The sender is read out of the record, since the caller passes just the recipient and the
    // bytes.
    news.from = record.value.From;
  } else if (type == lobby::Decline) {
    const auto record = lobby::Unmarshal<lobby::DeclineData>(message);
    if (record.error) return;
    news.kind = "decline";
    news.from = record.value.From;
  } else {
    return;  // nothing else of the room's is meant for another host
  }
  news.to = to;
  Send(std::move(news));
}

// Host and epoch are overwritten here, so callers need not set them. A sequenced kind also gets
// the next number, while the others keep the seq the caller gave, as a beat or a snapshot does.
void LobbyNetwork::Send(News news) {
  news.host = host_;
  news.epoch = epoch_;
  const bool sequenced = Sequenced(news.kind);
  if (sequenced) news.seq = ++seq_;
  std::string bytes = EncodeNews(news);
  if (sequenced) {
    // The encoded bytes are kept, so a repeat carries its first number. Numbers in sent_ run
    // without gaps: after number 8193 the first is dropped and 2 to 8193 remain.
    sent_.emplace_back(news.seq, bytes);
    if (sent_.size() > kResendWindow) sent_.pop_front();
  }
  SendRaw(bytes);
}

void LobbyNetwork::SendRaw(const std::string& bytes) {
  // Not sent while the link is down and its buffer full: those who miss it ask again.
  if (const support::Error error = connection_->Publish(subject_, bytes)) {
    program::LogDebug("network publish failed", {{"error", error.Text()}});
  }
}

// Reports a dropped message if the log's bucket has a token left; otherwise the message is dropped
// without a line. The caller does the dropping itself by returning.
void LobbyNetwork::Drop(std::string_view why, std::string_view subject, std::string_view detail) {
  if (drop_log_.Take(Clock::now())) {
    program::LogWarn("network message dropped",
                     {{"why", why}, {"subject", subject}, {"detail", detail}});
  }
}

// Checks run from the subject inwards: the topic, the host, the encoding, the host claimed and
// last the players named. Take sees a message only when all of them hold.
void LobbyNetwork::OnMessage(network::Message message) {
  const std::string_view host = network::HostOfSubject(message.subject);
  // Building the subject again from the host found in it and comparing the two rules out another
  // topic or any extra part.
  if (host.empty() || message.subject != network::HostSubject(host, kTopic)) {
    Drop("not a lobby subject", message.subject);
    return;
  }
  if (host == host_) return;  // another process of this host, or our own
  support::Result<News> news = DecodeNews(message.data);
  if (news.error) {
    Drop("not lobby news", message.subject, news.error.Text());
    return;
  }
  // The subject is the host's own, which the network lets no other host publish on; what the
  // message says of itself must agree with it.
  if (news.value.host != host) {
    Drop("the host named is not the subject's", message.subject, news.value.host);
    return;
  }
  // These three kinds speak for a host and not for one player, so their `from` is not checked.
  const bool names_player =
      news.value.kind != "beat" && news.value.kind != "want" && news.value.kind != "snapshot";
  if (names_player && !HostPlayer(news.value.from)) {
    Drop("the player named is not of the subject's host", message.subject, news.value.from);
    return;
  }
  if (news.value.kind == "snapshot") {
    const auto bad = [](const std::string& name) { return !HostPlayer(name); };
    // One bad name refuses the whole snapshot, so no part of it is applied.
    if (std::any_of(news.value.names.begin(), news.value.names.end(), bad)) {
      Drop("a snapshot names a player not of the subject's host", message.subject);
      return;
    }
  }
  Take(std::move(news.value));
}

void LobbyNetwork::Take(News news) {
  // Answered before the next line, which moves the news away.
  if (news.kind == "want" && news.to == host_) Answer(news);
  RemoteHosts::Outcome outcome = hosts_.Take(std::move(news), Clock::now());
  if (outcome.want) Send(std::move(*outcome.want));
  for (News& applied : outcome.apply) ApplyRemote(std::move(applied));
}

// Sends again everything from the wanted number on, if that number is still kept; otherwise a
// snapshot stands in for the lost news. With seq_ at 100, a want for 98 repeats 98, 99 and 100, a
// want for 0 or for a number already dropped gets a snapshot, and a want for 101 gets nothing.
void LobbyNetwork::Answer(const News& want) {
  const auto first = std::find_if(sent_.begin(), sent_.end(),
                                  [&](const auto& sent) { return sent.first == want.seq; });
  if (want.seq > 0 && first != sent_.end()) {
    program::LogInfo("network news sent again",
                     {{"to", want.host}, {"from", want.seq}, {"count", sent_.end() - first}});
    // SendRaw and not Send, which would give the old news new numbers.
    for (auto it = first; it != sent_.end(); ++it) SendRaw(it->second);
    return;
  }
  if (want.seq > seq_) return;  // nothing of that yet
  News snapshot;
  snapshot.kind = "snapshot";
  snapshot.seq = seq_;
  snapshot.names = room_.LocalNames(/*playing_only=*/false);
  snapshot.playing = room_.LocalNames(/*playing_only=*/true);
  Send(std::move(snapshot));
}

bool LobbyNetwork::WithinBudget(const std::string& host, bool chat) {
  auto found = budgets_.find(host);
  if (found == budgets_.end()) {
    // Beyond kMaxHosts a new host gets no buckets and is refused, so the map stays bounded.
    if (budgets_.size() >= kMaxHosts) return false;
    const Clock::time_point now = Clock::now();
    found = budgets_
                .emplace(host, std::pair{TokenBucket(kHostChatBudget, now),
                                         TokenBucket(kHostInvitationBudget, now)})
                .first;
  }
  // Chat and invitations draw on separate buckets, so a host that has used up its chat can still
  // invite.
  TokenBucket& bucket = chat ? found->second.first : found->second.second;
  return bucket.Take(Clock::now());
}

// Turns one piece of checked news into a call on the room. The player is known there as
// "name@host", put together from fields OnMessage has compared with the subject. An unknown kind
// matches no branch and does nothing.
void LobbyNetwork::ApplyRemote(News news) {
  const std::string from = news.from + "@" + news.host;
  program::LogDebug("network news", {{"kind", news.kind}, {"from", from}, {"to", news.to}});
  if (news.kind == "joined") {
    apply_(room_.RemoteJoined(from));
  } else if (news.kind == "left") {
    apply_(room_.RemoteLeft(from));
  } else if (news.kind == "playing" || news.kind == "back") {
    room_.RemotePlaying(from, news.kind == "playing");
  } else if (news.kind == "chat") {
    // Tested before the room sees the line, so chat over the budget costs no writes to this
    // lobby's clients.
    if (!WithinBudget(news.host, /*chat=*/true)) {
      Drop("over the host's chat budget", news.host);
      return;
    }
    apply_(room_.RemoteChat(from, news.text));
  } else if (news.kind == "invite" || news.kind == "decline" || news.kind == "answer") {
    const std::string to = LocalPart(news.to, host_);
    // This comes before the budget, so invitations between other hosts use up none of it.
    if (to.empty()) return;  // for another host
    if (!WithinBudget(news.host, /*chat=*/false)) {
      Drop("over the host's invitation budget", news.host);
      return;
    }
    if (news.kind == "answer") {
      apply_(room_.RemoteInviteAnswer(to, from, news.text));
      return;
    }
    const bool invite = news.kind == "invite";
    // The room takes a lobby record, so the news is made into one again, with the sender's full
    // name and the bare name of the local player.
    Effects effects = room_.ReceiveFromRemote(
        from, invite ? lobby::Marshal(lobby::InviteData{from, to}, lobby::Invite).value
                     : lobby::Marshal(lobby::DeclineData{from, to}, lobby::Decline).value);
    // What the room tells the remote sender is the answer its own lobby waits for: an
    // invitation delivered, or why not. A decline waits for none.
    std::erase_if(effects.steps, [&](const Effect& effect) {
      const Delivery* sent = std::get_if<Delivery>(&effect);
      // Returning false keeps the step: what is not a delivery, or goes to someone else, is left
      // for apply_.
      if (sent == nullptr) return false;
      const Delivery& delivery = *sent;
      const std::string* remote = room_.RemoteName(delivery.to);
      if (remote == nullptr || *remote != from) return false;
      const int type = static_cast<unsigned char>((*delivery.message)[0]);
      if (invite && (type == lobby::PendingInvite || type == lobby::Error)) {
        News answer;
        answer.kind = "answer";
        // The roles swap: the invited player answers, and the inviter's full name lets its own
        // host find it with LocalPart.
        answer.from = to;
        answer.to = from;
        if (type == lobby::Error) {
          // The text holds the reason for a refusal and stays empty when the invitation was
          // delivered.
          answer.text = lobby::Unmarshal<lobby::ErrorData>(*delivery.message).value.Message;
        }
        Send(std::move(answer));
      }
      // Removed whether or not an answer went out, as the sender has been dealt with here.
      return true;
    });
    apply_(std::move(effects));
  } else if (news.kind == "accepted" || news.kind == "started" || news.kind == "voided" ||
             news.kind == "ended") {
    const std::string to = LocalPart(news.to, host_);
    if (to.empty()) return;  // for another host
    // Checked before the budget, so a malformed id takes no token.
    if (!IsGameId(news.game)) {
      Drop("not a game id", news.host, news.game);
      return;
    }
    // News about games shares the bucket of invitations and answers.
    if (!WithinBudget(news.host, /*chat=*/false)) {
      Drop("over the host's invitation budget", news.host);
      return;
    }
    // The room checks that the game is one of `from` and `to`, in the part each names.
    if (news.kind == "accepted") {
      // The text is a flag for this kind: "owned" gives true and anything else false.
      apply_(room_.RemoteAccepted(from, to, news.game, news.text == "owned"));
    } else if (news.kind == "started") {
      apply_(room_.RemoteStarted(from, to, news.game));
    } else if (news.kind == "voided") {
      apply_(room_.RemoteGameOff(from, to, news.game, news.text));
    } else {
      apply_(room_.RemoteMatchEnded(from, to, news.game, news.text));
    }
  }
}

}  // namespace lobby_server
