#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/server/lobby/network_news.hpp"

namespace lobby_server {

// How often a lobby tells the network it is there, and how long a silent host is believed:
// past that its players are gone, well within the 10 s a partition may take to show.
inline constexpr std::chrono::seconds kBeatInterval{1};
inline constexpr std::chrono::seconds kHostTimeout{5};
// The most hosts a lobby keeps track of, and news held per host ahead of a gap.
inline constexpr std::size_t kMaxHosts = 1024;
inline constexpr std::size_t kMaxHeld = 4096;
// Between two wants to one host: what was asked has time to come.
inline constexpr std::chrono::milliseconds kWantSpacing{500};

// What this lobby knows of the others, from their news: each host's players, state that a
// silent host loses. Sequenced news is applied once and in its host's order; a gap is asked
// for again (a want) while what came after it waits. A new run of a host (another epoch)
// ends its old players; a host first heard mid-stream, or heard again after it was
// forgotten, is asked for a snapshot. Free of sockets and clocks.
class RemoteHosts {
 public:
  using Clock = std::chrono::steady_clock;

  // What taking news asks for: news to apply, in order (presence from a snapshot or a
  // forgotten host comes as joined and left of its own making), and a want to publish.
  struct Outcome {
    std::vector<News> apply;
    std::optional<News> want;
  };

  explicit RemoteHosts(std::string self) : self_(std::move(self)) {}

  // News from another host, whose subject was checked to be news.host's.
  Outcome Take(News news, Clock::time_point now);
  // Forgets the hosts silent past kHostTimeout: their players leave.
  std::vector<News> Expire(Clock::time_point now);

  std::size_t PlayerCount() const;

 private:
  struct Host {
    std::string epoch;
    std::int64_t last = 0;  // the last sequence applied
    bool synced = false;    // players are as its stream says
    std::set<std::string> players;
    std::set<std::string> playing;
    std::map<std::int64_t, News> held;
    Clock::time_point heard{};
    std::optional<Clock::time_point> wanted;
  };

  void Apply(const std::string& name, Host& host, News news, Outcome& out);
  void ApplySnapshot(const std::string& name, Host& host, const News& snapshot, Outcome& out);
  void Drain(const std::string& name, Host& host, Outcome& out);
  void Want(const std::string& name, Host& host, std::int64_t from, Clock::time_point now,
            Outcome& out);
  static News Presence(const std::string& host, std::string kind, std::string player);

  std::string self_;
  std::map<std::string, Host> hosts_;
};

}  // namespace lobby_server
