// Many cross-host matches at once through the relay, on a lab of two hosts: x<i> of alpha plays
// y<i> of tilde on alpha's game server, so every record of every match reaches y<i> through
// tilde's relay. Each record y<i> reads is matched with the same record x<i> read on alpha: none
// may be missing or changed, none later than one tick beyond the link's delay. Each y<i> moves
// every 100 ms; each move must show in the states x<i> reads, as late at most (one tick more, for
// the match's own tick); one that a later move overtakes within a tick is counted apart. The same
// matches with both players on alpha come first, for their own figures. The CPU the game servers
// spend outside their match threads (the relay and the NATS library) is told per relayed record,
// beside a floor in the same run: a program that forwards the same records and moves, framed as the
// relay frames them, through the same NATS servers, and does nothing else.
//
//   relay_matches [--matches 1000] [--seconds 10] [--delay 0]
//
// --delay adds that much to each host's link each way; a record crosses two links. Every wait
// is bounded; it runs in a private network namespace of its own.
#include <fcntl.h>
#include <nats/nats.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab_games.hpp"
#include "internal/pong/pong.hpp"
#include "tests/support/private_network.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kTickRate = 30;  // the game server's own
constexpr int kShards = 4;     // threads that run the matches
constexpr auto kTick = std::chrono::duration_cast<Clock::duration>(1s) / kTickRate;
constexpr int kBeatsPerTick = 8;   // the floor's matches tick spread over these, as the server's
constexpr int kBeatsPerMove = 24;  // each player moves every 3 ticks, 100 ms
constexpr std::string_view kStateRecord = R"({"FieldPath":"All")";
constexpr std::string_view kNamesRecord = R"({"FieldPath":"Names")";
constexpr std::array<float, 8> kMoveTo = {-20, -10, 0, 10, 20, 15, 5, -5};  // in turn

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "relay_matches: %s\n", why.c_str());
  std::exit(2);
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Game records, one JSON object each, from a byte stream.
class Records {
 public:
  template <typename Each>
  void Push(std::string_view bytes, Each each) {
    for (const char c : bytes) {
      if (depth_ == 0 && c != '{') continue;
      part_ += c;
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '{') {
        ++depth_;
      } else if (c == '}' && --depth_ == 0) {
        each(std::string_view(part_));
        part_.clear();
      }
    }
  }

 private:
  std::string part_;
  int depth_ = 0;
  bool in_string_ = false, escaped_ = false;
};

std::string MoveRecord(float y) {
  return pong::Encode(pong::StateUpdate{"Player2.Pos", pong::Encode(pong::Vector{95, y}).value})
      .value;
}

// Where a record shows player 2's paddle: a whole state, or the move itself.
std::optional<float> Player2At(std::string_view record) {
  pong::StateUpdate update;
  if (pong::Decode(record, update) || !update.Value) return std::nullopt;
  if (update.FieldPath == "Player2.Pos") {
    pong::Vector at;
    if (pong::Decode(*update.Value, at)) return std::nullopt;
    return at.Y;
  }
  pong::GameState state;
  if (update.FieldPath != "All" || pong::Decode(*update.Value, state)) return std::nullopt;
  return state.Player2.Pos.Y;
}

// States as a match in play sends them, all different, for the floor to carry.
std::vector<std::string> SampleStates() {
  std::vector<std::string> states;
  for (int i = 0; i < 64; ++i) {
    pong::GameState state = bench::MidMatchState();
    state.Ball = {{-90.0f + 2.8f * static_cast<float>(i), -22.7f}, {60, 14.2f}};
    states.push_back(pong::Encode(pong::StateUpdate{"All", pong::Encode(state).value}).value);
  }
  return states;
}

support::UniqueFd DialGameServer() {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(42069);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Die(std::string("dial the game server: ") + std::strerror(errno));
  }
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die(std::string("a write failed: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void NonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The CPU time a thread (or a process: its main thread's id) has used so far.
Clock::duration CpuOf(const std::string& stat_path) {
  std::ifstream file(stat_path);
  std::string stat;
  std::getline(file, stat);
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) Die("no CPU time in " + stat_path);
  std::vector<std::string> fields;
  std::size_t at = after_name + 2;
  while (at < stat.size() && fields.size() < 13) {
    const std::size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    at = space + 1;
  }
  if (fields.size() < 13) Die("no CPU time in " + stat_path);
  const long ticks = std::stol(fields[11]) + std::stol(fields[12]);  // utime, stime
  return std::chrono::microseconds(ticks * 1000000 / ::sysconf(_SC_CLK_TCK));
}

Clock::duration CpuOf(pid_t pid) {
  return CpuOf("/proc/" + std::to_string(pid) + "/stat");
}

// What a game server spends outside its matches: its main thread, where the relay runs, and the
// NATS library's threads. The match threads are the first `shards` it starts, before it joins
// the network, so they are the ones whose ids follow the main thread's.
Clock::duration RelayCpuOf(pid_t pid, int shards) {
  std::vector<pid_t> threads;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    threads.push_back(static_cast<pid_t>(std::stol(task.path().filename())));
  }
  std::sort(threads.begin(), threads.end());
  Clock::duration cpu{};
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (i >= 1 && i <= static_cast<std::size_t>(shards)) continue;
    cpu += CpuOf("/proc/" + std::to_string(pid) + "/task/" + std::to_string(threads[i]) + "/stat");
  }
  return cpu;
}

// One match as the benchmark sees it: the end where its records start (alpha's player, or the
// floor's match) and the end they reach (tilde's player, or the floor's), where moves start.
struct Ends {
  support::UniqueFd source, remote;
};

struct Stamped {
  std::string bytes;
  Clock::time_point at;
};

struct Move {
  float y;
  Clock::time_point sent;
};

// What one run of matches showed.
// How late a record may be beyond the source's, and a move beyond its write.
struct Limits {
  Clock::duration record, move;
};

struct Tally {
  std::vector<double> record_late_ms;  // arrival beyond the source's, of records in the window
  std::size_t records = 0, records_missing = 0, records_changed = 0, records_late = 0;
  std::vector<double> move_ms;  // from the move to the state that shows it
  // A move that a later one overtook: both came within one tick, and the state shows the later.
  std::size_t moves = 0, moves_missing = 0, moves_overtaken = 0, moves_late = 0;
};

double Percentile(std::vector<double> values, int p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

// Drives `ends` for `window` and then as long again as a late record may take: writes the
// states when `states` is given (the floor's matches; else the game server writes them), moves
// each remote player, and matches what arrives with what was sent.
class Run {
 public:
  Run(std::vector<Ends>& ends, const std::vector<std::string>* states, Limits limits)
      : ends_(ends), states_(states), limits_(limits), matches_(ends.size()) {
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      NonBlocking(ends_[i].source.get());
      NonBlocking(ends_[i].remote.get());
      epoll_event source{EPOLLIN, {.u64 = i * 2}};
      epoll_event remote{EPOLLIN, {.u64 = i * 2 + 1}};
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, ends_[i].source.get(), &source);
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, ends_[i].remote.get(), &remote);
    }
  }

  // Until every remote end has its first state, or `timeout`.
  bool AwaitStates(Clock::duration timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (std::all_of(matches_.begin(), matches_.end(), [](const Match& m) { return m.seen; })) {
        return true;
      }
      Poll(Clock::now() + 10ms);
    }
    return false;
  }

  // The window, with `during` called at its start and its end; then the rest is awaited.
  Tally Measure(Clock::duration window, const std::function<void()>& at_edges) {
    at_edges();
    start_ = Clock::now();
    end_ = start_ + window;
    Clock::time_point beat_at = start_;
    std::uint64_t beat = 0;
    while (Clock::now() < end_) {
      Poll(beat_at);
      while (Clock::now() >= beat_at) Beat(beat++), beat_at += kTick / kBeatsPerTick;
    }
    at_edges();
    const Clock::time_point rest = Clock::now() + limits_.move + 1s;
    while (Clock::now() < rest) Poll(rest);
    for (Match& match : matches_) {
      for (const Stamped& sent : match.sent) tally_.records_missing += InWindow(sent.at);
      for (const Move& move : match.moves) tally_.moves_missing += InWindow(move.sent);
    }
    return tally_;
  }

 private:
  struct Match {
    Records source_records, remote_records;
    std::deque<Stamped> sent, arrived;  // records not yet matched
    std::deque<Move> moves;             // not yet seen
    std::size_t next_move = 0;
    std::size_t next_state = 0;
    bool source_named = false, remote_named = false;  // past the names record
    bool seen = false;
  };

  bool InWindow(Clock::time_point at) const { return at >= start_ && at < end_; }

  void Poll(Clock::time_point until) {
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::clamp<Clock::duration>(until - Clock::now(), Clock::duration::zero(), 100ms));
    const timespec timeout{0, static_cast<long>(wait.count())};
    epoll_event events[256];
    const int n = ::epoll_pwait2(epoll_.get(), events, 256, &timeout, nullptr);
    for (int e = 0; e < n; ++e) {
      const std::size_t i = events[e].data.u64 / 2;
      const bool remote = events[e].data.u64 % 2 == 1;
      const int fd = remote ? ends_[i].remote.get() : ends_[i].source.get();
      char buffer[65536];
      for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) Die("a connection of match " + std::to_string(i) + " ended");
        if (got < 0) break;
        const Clock::time_point now = Clock::now();
        Match& match = matches_[i];
        (remote ? match.remote_records : match.source_records)
            .Push(std::string_view(buffer, static_cast<std::size_t>(got)),
                  [&](std::string_view record) {
                    if (remote) return Arrived(match, record, now);
                    Sourced(match, record, now);
                  });
      }
    }
  }

  // A record at the source's end: a state the game server sent its player there (then it is
  // one to come at the remote end too, and it may show a move), or a move the floor carried.
  void Sourced(Match& match, std::string_view record, Clock::time_point now) {
    // A player who came first had a state of the waiting match, which the other never saw.
    match.source_named = match.source_named || record.starts_with(kNamesRecord);
    if (match.source_named && record.starts_with(kStateRecord) && !states_) {
      match.sent.push_back({std::string(record), now});
      Pair(match);
    }
    if (match.moves.empty()) return;
    const std::optional<float> y = Player2At(record);
    if (!y) return;
    const auto shown = std::find_if(match.moves.begin(), match.moves.end(),
                                    [&](const Move& move) { return move.y == *y; });
    if (shown == match.moves.end()) return;  // still where the last move put it
    for (auto it = match.moves.begin(); it != shown; ++it)
      tally_.moves_overtaken += InWindow(it->sent);
    if (InWindow(shown->sent)) {
      ++tally_.moves;
      tally_.move_ms.push_back(Ms(now - shown->sent));
      tally_.moves_late += now - shown->sent > limits_.move;
    }
    match.moves.erase(match.moves.begin(), shown + 1);
  }

  void Arrived(Match& match, std::string_view record, Clock::time_point now) {
    match.remote_named = match.remote_named || record.starts_with(kNamesRecord) || states_;
    if (!match.remote_named || !record.starts_with(kStateRecord)) return;
    match.seen = true;
    match.arrived.push_back({std::string(record), now});
    Pair(match);
  }

  // Matches arrivals with what was sent, in order; a record sent that is not the next to arrive
  // is missing.
  void Pair(Match& match) {
    while (!match.sent.empty() && !match.arrived.empty()) {
      const Stamped& sent = match.sent.front();
      const Stamped& arrived = match.arrived.front();
      if (sent.bytes != arrived.bytes) {
        const bool later = std::any_of(match.sent.begin(), match.sent.end(),
                                       [&](const Stamped& s) { return s.bytes == arrived.bytes; });
        if (!later) {  // nothing sent is this: changed on the way
          tally_.records_changed += InWindow(arrived.at);
          match.arrived.pop_front();
          continue;
        }
        tally_.records_missing += InWindow(sent.at);
        match.sent.pop_front();
        continue;
      }
      if (InWindow(sent.at)) {
        ++tally_.records;
        const Clock::duration late = arrived.at - sent.at;
        tally_.record_late_ms.push_back(Ms(late));
        tally_.records_late += late > limits_.record;
      }
      match.sent.pop_front();
      match.arrived.pop_front();
    }
  }

  void Beat(std::uint64_t beat) {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = beat % kBeatsPerTick; states_ && i < ends_.size(); i += kBeatsPerTick) {
      Match& match = matches_[i];
      const std::string& state = (*states_)[match.next_state++ % states_->size()];
      WriteAll(ends_[i].source.get(), state);
      match.sent.push_back({state, now});
    }
    for (std::size_t i = beat % kBeatsPerMove; i < ends_.size(); i += kBeatsPerMove) {
      Match& match = matches_[i];
      const float y = kMoveTo[match.next_move++ % kMoveTo.size()];
      WriteAll(ends_[i].remote.get(), MoveRecord(y));
      match.moves.push_back({y, now});
    }
  }

  std::vector<Ends>& ends_;
  const std::vector<std::string>* states_;
  const Limits limits_;
  std::vector<Match> matches_;
  support::UniqueFd epoll_;
  Clock::time_point start_{}, end_{};
  Tally tally_;
};

// x<i> and y<i> of game <prefix><i>, each dialed in its host; their opening texts sent.
std::vector<Ends> Players(const lab::Lab& net, const std::string& prefix, int matches,
                          const std::string& x_host, const std::string& y_host) {
  std::vector<Ends> ends(static_cast<std::size_t>(matches));
  {
    bench::InsideHost inside(net, x_host);
    for (Ends& end : ends) end.source = DialGameServer();
  }
  {
    bench::InsideHost inside(net, y_host);
    for (Ends& end : ends) end.remote = DialGameServer();
  }
  for (int i = 0; i < matches; ++i) {
    const std::string game = prefix + std::to_string(i);
    WriteAll(ends[i].source.get(), game + ":x" + std::to_string(i));
    WriteAll(ends[i].remote.get(), game + ":y" + std::to_string(i));
  }
  return ends;
}

// The floor: forwards what the benchmark writes to the match's end to the player's end, one NATS
// message per record framed as the relay frames it, from alpha's leaf to tilde's (states), and
// back (moves). A process of its own, so that its CPU time is its own.
pid_t StartFloor(const lab::Lab& net, std::vector<Ends>& ends) {
  std::vector<Ends> floor_ends(ends.size());
  // The match's end is a socket pair, as a relayed seat's is; the player's is a TCP connection on
  // tilde, as a relayed client's is.
  support::UniqueFd listener;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  {
    bench::InsideHost inside(net, "tilde");
    listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      Die("the floor cannot listen on tilde");
    }
    const int one = 1;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      ends[i].remote.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (::connect(ends[i].remote.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        Die("cannot dial the floor");
      }
      floor_ends[i].remote.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!floor_ends[i].remote) Die("the floor cannot accept");
      ::setsockopt(ends[i].remote.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(floor_ends[i].remote.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
  }
  for (std::size_t i = 0; i < ends.size(); ++i) {
    int source[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, source) != 0) Die("no socket pair");
    ends[i].source.reset(source[0]);
    floor_ends[i].source.reset(source[1]);
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) Die("no pipe");
  const pid_t child = ::fork();
  if (child < 0) Die("cannot fork");
  if (child > 0) {
    ::close(ready[1]);
    floor_ends.clear();
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) Die("the floor did not start");
    ::close(ready[0]);
    return child;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (Ends& end : ends) end.source.reset(), end.remote.reset();
  natsConnection* alpha = bench::ConnectToLeaf(net, "alpha");
  natsConnection* tilde = bench::ConnectToLeaf(net, "tilde");
  struct Side {
    std::vector<Ends>* ends;
    bool to_remote;
  };
  static Side to_tilde{&floor_ends, true}, to_alpha{&floor_ends, false};
  const auto deliver = [](natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    const Side& side = *static_cast<Side*>(closure);
    const std::string_view subject = natsMsg_GetSubject(msg);
    const std::size_t i = std::stoul(std::string(subject.substr(subject.rfind('.') + 1)));
    const std::string_view frame(natsMsg_GetData(msg),
                                 static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    const std::string_view body = frame.substr(frame.find(' ') + 1);
    const Ends& end = (*side.ends)[i];
    WriteAll(side.to_remote ? end.remote.get() : end.source.get(), body);
    natsMsg_Destroy(msg);
  };
  natsSubscription *on_tilde = nullptr, *on_alpha = nullptr;
  if (natsConnection_Subscribe(&on_tilde, tilde, "quarbel.alpha.floor.tilde.*", deliver,
                               &to_tilde) != NATS_OK ||
      natsConnection_Subscribe(&on_alpha, alpha, "quarbel.tilde.floor.alpha.*", deliver,
                               &to_alpha) != NATS_OK ||
      natsConnection_FlushTimeout(alpha, 2000) != NATS_OK ||
      natsConnection_FlushTimeout(tilde, 2000) != NATS_OK) {
    Die("the floor cannot subscribe");
  }
  std::this_thread::sleep_for(500ms);  // the interest reaches every server
  const support::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  for (std::size_t i = 0; i < floor_ends.size(); ++i) {
    epoll_event source{EPOLLIN, {.u64 = i * 2}};
    epoll_event remote{EPOLLIN, {.u64 = i * 2 + 1}};
    ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, floor_ends[i].source.get(), &source);
    ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, floor_ends[i].remote.get(), &remote);
  }
  std::vector<Records> records(floor_ends.size() * 2);
  std::vector<std::uint64_t> numbers(floor_ends.size() * 2);
  (void)!::write(ready[1], "r", 1);
  for (;;) {
    epoll_event events[256];
    const int n = ::epoll_wait(epoll.get(), events, 256, -1);
    for (int e = 0; e < n; ++e) {
      const std::uint64_t key = events[e].data.u64;
      const std::size_t i = key / 2;
      const bool from_remote = key % 2 == 1;
      char buffer[65536];
      const ssize_t got =
          ::read(from_remote ? floor_ends[i].remote.get() : floor_ends[i].source.get(), buffer,
                 sizeof buffer);
      if (got <= 0) std::_Exit(0);  // the benchmark is done with it
      const std::string subject = from_remote ? "quarbel.tilde.floor.alpha." + std::to_string(i)
                                              : "quarbel.alpha.floor.tilde." + std::to_string(i);
      natsConnection* by = from_remote ? tilde : alpha;
      records[key].Push(std::string_view(buffer, static_cast<std::size_t>(got)),
                        [&](std::string_view record) {
                          const std::string frame =
                              "r" + std::to_string(++numbers[key]) + " " + std::string(record);
                          natsConnection_Publish(by, subject.c_str(), frame.data(),
                                                 static_cast<int>(frame.size()));
                        });
    }
  }
}

void Print(const char* what, const Tally& t, Limits limits) {
  std::printf("  %s:\n", what);
  std::printf(
      "    records: %zu delivered, %zu missing, %zu changed, %zu later than %.0f ms; "
      "beyond the source's: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
      t.records, t.records_missing, t.records_changed, t.records_late, Ms(limits.record),
      Percentile(t.record_late_ms, 50), Percentile(t.record_late_ms, 99),
      Percentile(t.record_late_ms, 100));
  std::printf(
      "    moves: %zu shown, %zu overtaken by a later one, %zu missing, %zu later than %.0f "
      "ms; to the state that shows it: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
      t.moves, t.moves_overtaken, t.moves_missing, t.moves_late, Ms(limits.move),
      Percentile(t.move_ms, 50), Percentile(t.move_ms, 99), Percentile(t.move_ms, 100));
}

int Bench(int matches, Clock::duration window, std::chrono::milliseconds delay) {
  if (std::string why = e2e::EnterPrivateNetwork(); !why.empty()) Die(why);
  e2e::TempFolder folder;
  lab::Lab net(folder, {{"alpha", delay}, {"tilde", delay}}, QUARBEL_NETWORK_BIN);
  if (!net.ok()) Die("no lab");
  // A record or a move crosses alpha's link and tilde's; a move waits for the match's next tick
  // too, as it does on one host.
  const Limits limits{2 * delay + kTick, 2 * delay + 2 * kTick};
  const std::vector<std::string> flags = {"--db",
                                          "off",
                                          "--points",
                                          "1000",
                                          "--paddle-speed",
                                          "10000",
                                          "--tick-rate",
                                          std::to_string(kTickRate),
                                          "--account-connections",
                                          "100000",
                                          "--pairing-timeout",
                                          "60",
                                          "--threads",
                                          std::to_string(kShards)};
  const bench::GameServer alpha = bench::StartGameServer(net, folder, "alpha", flags);
  const bench::GameServer tilde = bench::StartGameServer(net, folder, "tilde", flags);
  const auto seat = [](std::string name) { return server_link::Seat{std::move(name), {}, false}; };
  std::vector<server_link::Announcement> on_alpha, on_tilde;
  for (int i = 0; i < matches; ++i) {
    const std::string x = "x" + std::to_string(i), y = "y" + std::to_string(i);
    on_alpha.push_back({"l" + std::to_string(i), {seat(x), seat(y)}});
    on_alpha.push_back({"r" + std::to_string(i), {seat(x), seat(y + "@tilde")}});
    on_tilde.push_back({"r" + std::to_string(i), {seat(x + "@alpha"), seat(y)}, "alpha"});
  }
  const support::UniqueFd alpha_link = bench::Announce(folder / "alpha.sock", on_alpha);
  const support::UniqueFd tilde_link = bench::Announce(folder / "tilde.sock", on_tilde);
  alpha.Await("msg=\"link synced\"");
  tilde.Await("msg=\"link synced\"");

  std::printf(
      "%d matches at %d ticks a second, %lld s each; links delayed %lld ms each way:\n", matches,
      kTickRate,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(window).count()),
      static_cast<long long>(delay.count()));
  // The matches' own figures: both players on alpha.
  {
    std::vector<Ends> ends = Players(net, "l", matches, "alpha", "alpha");
    Run run(ends, nullptr, limits);
    if (!run.AwaitStates(60s)) Die("the local matches did not all start");
    Print("both players on alpha", run.Measure(window, [] {}), limits);
  }
  std::this_thread::sleep_for(2s);  // the local matches end
  Tally relayed;
  Clock::duration alpha_cpu{}, tilde_cpu{};
  {
    std::vector<Ends> ends = Players(net, "r", matches, "alpha", "tilde");
    Run run(ends, nullptr, limits);
    if (!run.AwaitStates(60s)) Die("the relayed matches did not all start");
    bool started = false;
    relayed = run.Measure(window, [&] {
      const Clock::duration a = RelayCpuOf(alpha.process->pid(), kShards);
      const Clock::duration t = RelayCpuOf(tilde.process->pid(), kShards);
      if (!std::exchange(started, true)) {
        alpha_cpu = -a, tilde_cpu = -t;
      } else {
        alpha_cpu += a, tilde_cpu += t;
      }
    });
    Print("through the relay, x<i> on alpha, y<i> on tilde", relayed, limits);
  }
  std::this_thread::sleep_for(2s);
  Tally floor;
  Clock::duration floor_cpu{};
  {
    std::vector<Ends> ends(static_cast<std::size_t>(matches));
    const pid_t child = StartFloor(net, ends);
    const std::vector<std::string> states = SampleStates();
    Run run(ends, &states, limits);
    bool started = false;
    floor = run.Measure(window, [&] {
      const Clock::duration c = CpuOf(child);
      floor_cpu = std::exchange(started, true) ? floor_cpu + c : -c;
    });
    ends.clear();
    int status = 0;
    ::waitpid(child, &status, 0);
    Print("floor, the same records and moves forwarded through the same NATS servers", floor,
          limits);
  }
  const double relay_us = std::chrono::duration<double, std::micro>(alpha_cpu + tilde_cpu).count();
  const double floor_us = std::chrono::duration<double, std::micro>(floor_cpu).count();
  const double relay_per = relay_us / static_cast<double>(relayed.records + relayed.moves);
  const double floor_per = floor_us / static_cast<double>(floor.records + floor.moves);
  std::printf(
      "  CPU outside the matches' threads: alpha %.0f ms, tilde %.0f ms; the floor %.0f ms\n",
      Ms(alpha_cpu), Ms(tilde_cpu), Ms(floor_cpu));
  std::printf(
      "  CPU per relayed record (records and moves): relay %.2f us, floor %.2f us, "
      "%.2fx\n",
      relay_per, floor_per, relay_per / floor_per);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int matches = 1000;
  int seconds = 10;
  int delay = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--matches") == 0) matches = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--delay") == 0) delay = std::atoi(argv[i + 1]);
  }
  if (matches < 1 || matches > 2000) Die("--matches takes 1 to 2000");
  if (seconds < 1 || seconds > 120) Die("--seconds takes 1 to 120");
  if (delay < 0 || delay > 500) Die("--delay takes 0 to 500 (ms)");
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  return Bench(matches, std::chrono::seconds(seconds), std::chrono::milliseconds(delay));
}
