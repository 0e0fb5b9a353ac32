/*
 * Keeps a picture of the players on each other lobby and turns that lobby's messages into news to
 * apply here. Take puts a message in its place in the stream: the next number is applied, an early
 * one is held, and a gap yields a request for what is missing. A snapshot replaces the picture,
 * passing on only the differences. Expire has to be called from time to time, since silence alone
 * removes nothing.
 */
#include "internal/server/lobby/remote_hosts.hpp"

#include <utility>

namespace lobby_server {

News RemoteHosts::Presence(const std::string& host, std::string kind, std::string player) {
  News news;
  news.host = host;
  news.kind = std::move(kind);
  news.from = std::move(player);
  return news;
}

RemoteHosts::Outcome RemoteHosts::Take(News news, Clock::time_point now) {
  Outcome out;
  if (news.host == self_) return out;
  auto found = hosts_.find(news.host);
  if (found == hosts_.end()) {
    if (hosts_.size() >= kMaxHosts) return out;
    found = hosts_.emplace(news.host, Host{}).first;
  }
  const std::string& name = found->first;
  Host& host = found->second;
  // Any message counts as a sign of life for Expire, even a want or a repeated one.
  host.heard = now;
  if (news.epoch != host.epoch) {
    // Another run of that lobby: the players of the last one are gone with it.
    for (const std::string& player : host.players)
      out.apply.push_back(Presence(name, "left", player));
    // Clears the stream position and held news too, so numbers of the old run are never compared
    // with the new one's. The departures above must be built first, while the players are still
    // there.
    host = Host{};
    host.epoch = news.epoch;
    host.heard = now;
  }
  if (news.kind == "want") return out;  // for the publisher to answer; not about its state
  if (news.kind == "beat") {
    if (!host.synced) {
      if (news.seq == 0) {
        host.synced = true;  // nothing said yet: nothing missed
      } else {
        Want(name, host, 0, now, out);
      }
    } else if (news.seq > host.last) {
      // With 4 applied and a beat of 7, this asks from 5 on.
      Want(name, host, host.last + 1, now, out);
    }
    return out;
  }
  if (news.kind == "snapshot") {
    // An older snapshot would undo news already applied.
    if (!host.synced || news.seq >= host.last) ApplySnapshot(name, host, news, out);
    return out;
  }
  if (news.seq < 1 || !Sequenced(news.kind)) return out;
  if (!host.synced && news.seq == 1) host.synced = true;  // heard from its very start
  if (host.synced && news.seq <= host.last) return out;   // had it already
  if (host.synced && news.seq == host.last + 1) {
    host.last = news.seq;
    Apply(name, host, std::move(news), out);
    Drain(name, host, out);
    return out;
  }
  const std::int64_t seq = news.seq;
  // With 4 applied, an arriving 6 is held and 5 is wanted; once 5 comes, Drain applies 6 after it.
  if (host.held.size() < kMaxHeld) host.held.emplace(seq, std::move(news));
  Want(name, host, host.synced ? host.last + 1 : 0, now, out);
  return out;
}

// Presence news that changes nothing is dropped, so the receiver sees each change once; kinds such
// as chat touch no state and pass through.
void RemoteHosts::Apply(const std::string& name, Host& host, News news, Outcome& out) {
  const std::string& player = news.from;
  if (news.kind == "joined") {
    if (!host.players.insert(player).second) return;
  } else if (news.kind == "left") {
    if (host.players.erase(player) == 0) return;
    host.playing.erase(player);
  } else if (news.kind == "playing") {
    // Checking the player first keeps `playing` a subset of `players`.
    if (host.players.count(player) == 0 || !host.playing.insert(player).second) return;
  } else if (news.kind == "back") {
    if (host.playing.erase(player) == 0) return;
  }
  news.host = name;
  out.apply.push_back(std::move(news));
}

// From ann and bob to a snapshot of bob and cid, this reports ann left and cid joined. Joins go
// out before "playing", so a player is known before a game is reported.
void RemoteHosts::ApplySnapshot(const std::string& name, Host& host, const News& snapshot,
                                Outcome& out) {
  const std::set<std::string> players(snapshot.names.begin(), snapshot.names.end());
  std::set<std::string> playing;
  for (const std::string& player : snapshot.playing) {
    if (players.count(player) != 0) playing.insert(player);
  }
  for (const std::string& player : host.players) {
    if (players.count(player) == 0) out.apply.push_back(Presence(name, "left", player));
  }
  for (const std::string& player : players) {
    if (host.players.count(player) == 0) out.apply.push_back(Presence(name, "joined", player));
  }
  for (const std::string& player : players) {
    const bool was = host.playing.count(player) != 0, is = playing.count(player) != 0;
    if (was != is) out.apply.push_back(Presence(name, is ? "playing" : "back", player));
  }
  host.players = players;
  host.playing = std::move(playing);
  host.last = snapshot.seq;
  host.synced = true;
  host.wanted.reset();
  // The snapshot covers held news up to its number; Drain then applies what follows directly.
  host.held.erase(host.held.begin(), host.held.upper_bound(host.last));
  Drain(name, host, out);
}

void RemoteHosts::Drain(const std::string& name, Host& host, Outcome& out) {
  while (!host.held.empty() && host.held.begin()->first == host.last + 1) {
    News next = std::move(host.held.begin()->second);
    host.held.erase(host.held.begin());
    host.last = next.seq;
    Apply(name, host, std::move(next), out);
  }
  if (host.held.empty()) host.wanted.reset();
}

// A request within kWantSpacing of the last is skipped, not queued: a later beat or early message
// asks again.
void RemoteHosts::Want(const std::string& name, Host& host, std::int64_t from,
                       Clock::time_point now, Outcome& out) {
  if (host.wanted && now - *host.wanted < kWantSpacing) return;
  host.wanted = now;
  News want;
  want.host = self_;
  want.kind = "want";
  want.to = name;
  want.seq = from;
  out.want = std::move(want);
}

// A host silent for longer than kHostTimeout is forgotten whole; if it speaks again it starts as a
// new, unsynced one.
std::vector<News> RemoteHosts::Expire(Clock::time_point now) {
  std::vector<News> gone;
  for (auto it = hosts_.begin(); it != hosts_.end();) {
    if (now - it->second.heard <= kHostTimeout) {
      ++it;
      continue;
    }
    for (const std::string& player : it->second.players) {
      gone.push_back(Presence(it->first, "left", player));
    }
    it = hosts_.erase(it);
  }
  return gone;
}

std::size_t RemoteHosts::PlayerCount() const {
  std::size_t count = 0;
  for (const auto& [name, host] : hosts_) count += host.players.size();
  return count;
}

}  // namespace lobby_server
