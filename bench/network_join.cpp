// Join benchmark: --players players on each of three lab hosts (tests/lab) join at once, all
// sockets of this process. Reports how long until every lobby lists every player of the
// network (a newcomer on each host reads its player list, again until it is whole or 10 s
// have passed), and the lobbies' CPU per notice their players were delivered (a Connect, or
// a name in a player list), beside the same for --players on one host alone, in the same run.
// Run as root (namespaces).
//
//   network_join [--players 3000]
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab_players.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "tests/support/private_network.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& why) {
  bench::Die("network_join", why);
}

// CPU seconds a process has used, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state to cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reads every player's stream until nothing has come for `quiet`, counting the notices
// delivered: Connect messages, and the names in player lists.
long long CountNotices(const std::vector<int>& fds, std::chrono::milliseconds quiet) {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<json::StreamFramer> framers;
  framers.reserve(fds.size());
  for (std::size_t i = 0; i < fds.size(); ++i) {
    framers.push_back(lobby::MessageFramer(4096));
    epoll_event event{EPOLLIN, {.u64 = i}};
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &event);
  }
  long long notices = 0;
  char buffer[65536];
  epoll_event events[256];
  const Clock::time_point deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    const int n = ::epoll_wait(epoll, events, 256, static_cast<int>(quiet.count()));
    if (n == 0) break;
    for (int e = 0; e < n; ++e) {
      const std::size_t i = events[e].data.u64;
      const ssize_t got = ::recv(fds[i], buffer, sizeof buffer, 0);
      if (got <= 0) continue;
      framers[i].Push(
          std::string_view(buffer, static_cast<std::size_t>(got)), [&](std::string_view message) {
            if (message.empty()) return;
            if (message[0] == lobby::Connect) ++notices;
            if (message[0] == lobby::CurrentlyConnected) {
              notices += static_cast<long long>(
                  lobby::Unmarshal<lobby::CurrentlyConnectedData>(message).value.Players.size());
            }
          });
    }
  }
  ::close(epoll);
  return notices;
}

// The names in the player list a newcomer `name` of `host` is sent on joining.
std::size_t Listed(const lab::Lab& net, const std::string& host, const std::string& name) {
  const int fd = bench::JoinPlayers(net, host, 1, name).front();
  auto framer = lobby::MessageFramer(4096);
  std::size_t names = 0;
  char buffer[65536];
  // The list comes first, in parts; the first other message ends it.
  bool done = false;
  const Clock::time_point deadline = Clock::now() + 5s;
  while (!done && Clock::now() < deadline) {
    timeval wait{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    framer.Push(
        std::string_view(buffer, static_cast<std::size_t>(got)), [&](std::string_view message) {
          if (!message.empty() && message[0] == lobby::CurrentlyConnected) {
            names += lobby::Unmarshal<lobby::CurrentlyConnectedData>(message).value.Players.size();
          } else {
            done = true;
          }
        });
  }
  ::close(fd);
  return names - 1;  // not the newcomer itself
}

struct Run {
  double seconds_to_whole = -1;  // until every lobby listed everyone, or -1
  long long notices = 0;
  double cpu = 0;
};

Run JoinAtOnce(const std::vector<std::string>& hosts, int players) {
  if (const std::string failure = e2e::EnterPrivateNetwork(); !failure.empty()) Die(failure);
  e2e::TempFolder folder;
  std::vector<lab::HostSpec> specs;
  for (const std::string& host : hosts) specs.push_back({host, 0ms});
  lab::Lab net(folder, specs, QUARBEL_NETWORK_BIN);
  if (!net.ok()) Die("the lab did not come up");
  const auto lobbies = bench::StartLobbies(net, folder, hosts);
  std::this_thread::sleep_for(2s);  // every lobby has heard every other
  double cpu_before = 0;
  for (const auto& lobby : lobbies) cpu_before += CpuSeconds(lobby->pid());

  const Clock::time_point start = Clock::now();
  std::vector<int> all;
  for (const std::string& host : hosts) {
    const std::vector<int> fds = bench::JoinPlayers(net, host, players);
    all.insert(all.end(), fds.begin(), fds.end());
  }
  Run run;
  std::thread reader([&] { run.notices = CountNotices(all, 2000ms); });
  const std::size_t everyone = hosts.size() * static_cast<std::size_t>(players);
  int probe = 0;
  while (Clock::now() - start < 10s) {
    bool whole = true;
    for (const std::string& host : hosts) {
      whole = whole && Listed(net, host, "probe" + std::to_string(probe++)) >= everyone;
    }
    if (whole) {
      run.seconds_to_whole = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(200ms);
  }
  reader.join();
  for (const auto& lobby : lobbies) run.cpu += CpuSeconds(lobby->pid());
  run.cpu -= cpu_before;
  for (int fd : all) ::close(fd);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int players = 3000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--players") players = std::atoi(argv[i + 1]);
  }
  if (players < 1) Die("--players is a whole number above 0");
  const Run network = JoinAtOnce({"tilde", "sdf", "ctrl"}, players);
  const Run alone = JoinAtOnce({"tilde"}, players);
  const auto report = [](const char* what, const Run& run) {
    std::printf(
        "network_join: %s: every lobby listed everyone after %s s; %lld notices, "
        "%.3f s CPU, %.2f us CPU per notice\n",
        what,
        run.seconds_to_whole < 0 ? "more than 10" : std::to_string(run.seconds_to_whole).c_str(),
        run.notices, run.cpu,
        run.notices > 0 ? run.cpu * 1e6 / static_cast<double>(run.notices) : 0.0);
  };
  report("3 hosts", network);
  report("1 host", alone);
  if (alone.notices > 0 && network.notices > 0 && alone.cpu > 0) {
    std::printf("network_join: CPU per notice, 3 hosts / 1 host = %.2f (target at most 1.5)\n",
                (network.cpu / static_cast<double>(network.notices)) /
                    (alone.cpu / static_cast<double>(alone.notices)));
  }
  return 0;
}
