// Game server benchmark: many concurrent matches at the server's tick rate, every player a
// socket of this one process that reads everything. Reports the server's CPU per match-tick,
// how late the ticks arrive and its memory per match, beside a floor program that only writes
// the same records on as many threads, measured in the same way in the same run.
//
//   game_server_bench [--matches 500] [--seconds 20] [--tick-rate 30] [--threads cores]
//                     [--readers 4] [--end N]
//
// With --end N, N more matches run beside the others and all end in the same moment halfway
// through (each concedes): the server runs once recording into a fresh database and once
// without one, and the lateness of the other matches' ticks is shown for both, with the rows
// the database holds at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/store/database.hpp"
#include "tests/support/resident_memory.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Config {
  int matches = 500;
  int seconds = 20;
  int tick_rate = 30;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  int readers = 4;  // threads of this driver that read what the players get
  int end = 0;      // matches besides `matches` that all end at once halfway through
};

// From the first connection to the measured window: time to connect every player and for the
// matches to settle.
constexpr auto kWarmUp = 5s;
// Every player is of this one account, and all may wait for their seats at once.
constexpr const char* kAllPlayers = "1048576";

struct Figures {
  double cpu_seconds = 0;
  double cpu_per_match_tick_us = 0;
  double late_p50_ms = 0;
  double late_p99_ms = 0;
  double late_max_ms = 0;
  double rss_idle_kib = 0;
  double rss_loaded_kib = 0;
  double record_bytes = 0;
  long records = 0;
};

// The server being measured, stopped by a failing run: left behind, it would go on holding the
// caller's output open, and a pipeline reading that would wait for ever.
pid_t running = -1;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "game_server_bench: %s\n", what.c_str());
  if (running > 0) kill(running, SIGKILL);
  std::exit(2);
}

// CPU time of every thread of the process, from the scheduler's nanosecond counters.
double CpuSeconds(pid_t pid) {
  double total = 0;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    in >> ns;
    total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

// A child with its standard error in a file, where it announces its port.
struct Child {
  pid_t pid = -1;
  int port = 0;
};

Child Spawn(const std::vector<std::string>& argv, const std::string& log_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    Die("cannot start " + argv[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  running = child.pid;
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    const std::size_t at = log.find("listening address=127.0.0.1:");
    if (at != std::string::npos) {
      child.port = std::atoi(log.c_str() + at + std::strlen("listening address=127.0.0.1:"));
      return child;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(child.pid, SIGKILL);
  Die(argv[0] + " did not start listening; see " + log_path);
}

void Stop(const Child& child) {
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  if (running == child.pid) running = -1;
}

struct Player {
  int fd = -1;
  bool ends = false;        // its match is one of those that end halfway
  long records_before = 0;  // complete records before the measured window
  long bytes = 0;
  std::vector<Clock::time_point> arrivals;  // of each record inside the measured window
};

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const std::size_t at =
      std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

// One reading thread's share: the players of matches `first` to `first + count - 1`. Connects
// them, then reads everything they get until the window ends, noting when each record that
// comes inside the window arrives. With `concede_at`, the share's matches all end then.
void Read(int port, int first, int count, Clock::time_point window_start,
          Clock::time_point window_end, std::optional<Clock::time_point> concede_at,
          std::vector<Player>& players) {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  players.resize(static_cast<std::size_t>(2 * count));
  for (std::size_t i = 0; i < players.size(); ++i) {
    Player& player = players[i];
    player.ends = concede_at.has_value();
    player.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(player.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      Die(std::string("connect: ") + std::strerror(errno));
    }
    const std::string opening = "match" + std::to_string(first + static_cast<int>(i / 2)) +
                                ":player" + std::to_string(i % 2);
    if (::send(player.fd, opening.data(), opening.size(), MSG_NOSIGNAL) < 0) Die("send");
    ::fcntl(player.fd, F_SETFL, O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    epoll_ctl(epoll, EPOLL_CTL_ADD, player.fd, &event);
  }
  std::vector<epoll_event> events(1024);
  std::vector<char> buffer(65536);
  // The first player of each match gives it away, whichever side it has: one of the two records
  // names the other side, the other is refused as not its own. The values are "Player1" and
  // "Player2" in base64, as every record's value.
  const std::string concede = R"({"FieldPath":"Winner","Value":"UGxheWVyMQ=="})"
                              R"({"FieldPath":"Winner","Value":"UGxheWVyMg=="})";
  while (Clock::now() < window_end) {
    if (concede_at && Clock::now() >= *concede_at) {
      for (std::size_t i = 0; i < players.size(); i += 2) {
        ::send(players[i].fd, concede.data(), concede.size(), MSG_NOSIGNAL);
      }
      concede_at.reset();
    }
    const int n =
        epoll_wait(epoll, events.data(), static_cast<int>(events.size()), concede_at ? 10 : 100);
    const Clock::time_point read_at = Clock::now();
    const bool measuring = read_at >= window_start && read_at < window_end;
    for (int e = 0; e < n; ++e) {
      Player& player = players[events[static_cast<std::size_t>(e)].data.u64];
      for (;;) {
        const ssize_t got = ::read(player.fd, buffer.data(), buffer.size());
        if (got <= 0) {
          if (got == 0 && !player.ends) Die("the server closed a player's connection");
          if (got == 0) epoll_ctl(epoll, EPOLL_CTL_DEL, player.fd, nullptr);
          break;
        }
        // A record ends with the only "}" of its outer object: the Value is base64.
        const long ends = std::count(buffer.begin(), buffer.begin() + got, '}');
        if (read_at < window_start) player.records_before += ends;
        if (measuring) {
          player.bytes += got;
          player.arrivals.insert(player.arrivals.end(), static_cast<std::size_t>(ends), read_at);
        }
      }
    }
  }
  ::close(epoll);
}

// Connects every player over `config.readers` threads, lets the matches settle, then measures
// for the configured time while reading everything.
Figures Drive(const Child& child, const Config& config) {
  Figures figures;
  figures.rss_idle_kib = e2e::ResidentKib(child.pid).value_or(0);
  const Clock::time_point window_start = Clock::now() + kWarmUp;
  const Clock::time_point window_end = window_start + std::chrono::seconds(config.seconds);
  // Made whole before any reader starts, as each holds a reference to its share.
  std::vector<std::vector<Player>> shares(static_cast<std::size_t>(config.readers) +
                                          (config.end > 0 ? 1 : 0));
  std::vector<std::thread> readers;
  for (int r = 0; r < config.readers; ++r) {
    const int first = config.matches * r / config.readers;
    const int count = config.matches * (r + 1) / config.readers - first;
    readers.emplace_back(Read, child.port, first, count, window_start, window_end, std::nullopt,
                         std::ref(shares[static_cast<std::size_t>(r)]));
  }
  if (config.end > 0) {
    readers.emplace_back(Read, child.port, config.matches, config.end, window_start, window_end,
                         window_start + (window_end - window_start) / 2, std::ref(shares.back()));
  }
  std::this_thread::sleep_until(window_start);
  const double cpu_start = CpuSeconds(child.pid);
  std::this_thread::sleep_until(window_end);
  figures.cpu_seconds = CpuSeconds(child.pid) - cpu_start;
  figures.rss_loaded_kib = e2e::ResidentKib(child.pid).value_or(0);
  for (std::thread& reader : readers) reader.join();
  std::vector<Player> players;
  for (std::vector<Player>& share : shares) {
    for (Player& player : share) players.push_back(std::move(player));
  }
  if (!std::all_of(players.begin(), players.end(),
                   [](const Player& p) { return p.records_before >= 2; })) {
    Die("not every player received states before the measured window");
  }

  // Each player's k-th record is due one period after the (k-1)-th; its lateness is measured
  // against the earliest schedule that the player's arrivals allow.
  const double period_ms = 1000.0 / config.tick_rate;
  std::vector<double> lateness;
  long total_bytes = 0;
  for (const Player& player : players) {
    if (player.ends) continue;  // only the matches that go on keep a schedule to be late for
    figures.records += static_cast<long>(player.arrivals.size());
    total_bytes += player.bytes;
    double base = 1e300;
    for (std::size_t k = 0; k < player.arrivals.size(); ++k) {
      const double at =
          std::chrono::duration<double, std::milli>(player.arrivals[k] - window_start).count();
      base = std::min(base, at - static_cast<double>(k) * period_ms);
    }
    for (std::size_t k = 0; k < player.arrivals.size(); ++k) {
      const double at =
          std::chrono::duration<double, std::milli>(player.arrivals[k] - window_start).count();
      lateness.push_back(at - static_cast<double>(k) * period_ms - base);
    }
  }
  for (const Player& player : players) ::close(player.fd);
  figures.record_bytes =
      figures.records ? static_cast<double>(total_bytes) / static_cast<double>(figures.records) : 0;
  const double match_ticks = static_cast<double>(figures.records) / 2;
  figures.cpu_per_match_tick_us = match_ticks ? figures.cpu_seconds / match_ticks * 1e6 : 0;
  figures.late_max_ms = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
  figures.late_p50_ms = Percentile(lateness, 0.50);
  figures.late_p99_ms = Percentile(lateness, 0.99);
  return figures;
}

// Beats the server itself found more than one tick late, from its log: each "late tick" line
// counts those since the line before.
long LateBeats(const std::string& log_path) {
  std::ifstream in(log_path);
  std::string line;
  long late = 0;
  while (std::getline(in, line)) {
    const std::size_t beats = line.find(" beats=");
    if (line.find(R"( msg="late tick" )") != std::string::npos && beats != std::string::npos) {
      late += std::atol(line.c_str() + beats + std::strlen(" beats="));
    }
  }
  return late;
}

void Print(const char* name, const Figures& f, const Config& config) {
  const double expected = 2.0 * config.matches * config.tick_rate * config.seconds;
  std::printf(
      "%-13s CPU %.3f s = %.2f us per match-tick | records %ld of %.0f due, %.0f bytes each | "
      "lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms | RSS %.0f KiB idle, %.0f KiB loaded, "
      "%.1f KiB per match\n",
      name, f.cpu_seconds, f.cpu_per_match_tick_us, f.records, expected, f.record_bytes,
      f.late_p50_ms, f.late_p99_ms, f.late_max_ms, f.rss_idle_kib, f.rss_loaded_kib,
      (f.rss_loaded_kib - f.rss_idle_kib) / config.matches);
}

}  // namespace

// The matches ended by a concession in the database at `path` (those that went on end when the
// driver leaves), or -1 when it cannot be read.
long ConcededRows(const std::string& path) {
  support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
  if (db.error) return -1;
  support::Result<store::Statement> count =
      db.value->Prepare("SELECT count(*) FROM matches WHERE ending = 'concession'");
  if (count.error || count.value.Next().error) return -1;
  return static_cast<long>(count.value.Integer(0));
}

// The same load with and without a database, N matches ending at once halfway.
int CompareEndings(const Config& config, const std::string& logs) {
  const std::string db = logs + "/records.db";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  Figures with{};
  Figures without{};
  for (Figures* figures : {&without, &with}) {
    const bool recording = figures == &with;
    const Child server = Spawn({QUARBEL_GAME_BIN, "--listen", "127.0.0.1:0", "--tick-rate",
                                std::to_string(config.tick_rate), "--points", "1000", "--threads",
                                std::to_string(config.threads), "--db", recording ? db : "off",
                                "--account-connections", kAllPlayers},
                               logs + (recording ? "/server-db.log" : "/server-no-db.log"));
    *figures = Drive(server, config);
    Stop(server);
  }
  std::printf(
      "%d matches going on, %d ending in the same moment, %d ticks/s, %d s measured on "
      "%d threads\n",
      config.matches, config.end, config.tick_rate, config.seconds, config.threads);
  std::printf("without a database: lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms; CPU %.3f s\n",
              without.late_p50_ms, without.late_p99_ms, without.late_max_ms, without.cpu_seconds);
  std::printf("with a database:    lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms; CPU %.3f s\n",
              with.late_p50_ms, with.late_p99_ms, with.late_max_ms, with.cpu_seconds);
  const long rows = ConcededRows(db);
  const double ratio = without.late_p99_ms > 0 ? with.late_p99_ms / without.late_p99_ms : 0;
  std::printf("p99 %.2fx without (goal <= 1.2x: %s); rows written %ld of %d (%s)\n", ratio,
              ratio <= 1.2 ? "met" : "missed", rows, config.end,
              rows == config.end ? "all" : "missing");
  return 0;
}

int main(int argc, char** argv) {
  Config config;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--matches") config.matches = value;
    if (flag == "--seconds") config.seconds = value;
    if (flag == "--tick-rate") config.tick_rate = value;
    if (flag == "--threads") config.threads = value;
    if (flag == "--readers") config.readers = value;
    if (flag == "--end") config.end = value;
  }
  if (config.matches < 1 || config.seconds < 1 || config.tick_rate < 1 || config.threads < 1 ||
      config.readers < 1 || config.readers > config.matches || config.end < 0) {
    Die("usage: game_server_bench [--matches N] [--seconds N] [--tick-rate N] [--threads N] "
        "[--readers N <= matches] [--end N]");
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string logs = std::filesystem::temp_directory_path() / "game_server_bench";
  std::filesystem::create_directories(logs);
  const std::string tick_rate = std::to_string(config.tick_rate);
  const std::string threads = std::to_string(config.threads);
  if (config.end > 0) return CompareEndings(config, logs);

  // Points out of reach, so every match lasts the whole run.
  const Child server =
      Spawn({QUARBEL_GAME_BIN, "--listen", "127.0.0.1:0", "--tick-rate", tick_rate, "--points",
             "1000", "--threads", threads, "--db", "off", "--account-connections", kAllPlayers},
            logs + "/server.log");
  const Figures ours = Drive(server, config);
  Stop(server);
  const long late_beats = LateBeats(logs + "/server.log");

  const Child floor =
      Spawn({GAME_SERVER_FLOOR_BIN, "--matches", std::to_string(config.matches), "--tick-rate",
             tick_rate, "--record-bytes",
             std::to_string(static_cast<long>(ours.record_bytes + 0.5)), "--threads", threads},
            logs + "/floor.log");
  const Figures base = Drive(floor, config);
  Stop(floor);

  std::printf("%d matches, %d ticks/s, %d s measured on %d threads (%u cores); a tick is %.1f ms\n",
              config.matches, config.tick_rate, config.seconds, config.threads,
              std::thread::hardware_concurrency(), 1000.0 / config.tick_rate);
  Print("quarbel-game", ours, config);
  Print("floor", base, config);
  const double ratio = ours.cpu_per_match_tick_us / base.cpu_per_match_tick_us;
  const double period_ms = 1000.0 / config.tick_rate;
  std::printf("CPU %.2fx the floor on as many threads (target <= 1.5x: %s)\n", ratio,
              ratio <= 1.5 ? "met" : "missed");
  // A player's count may differ by one from the due count where the window cuts a tick.
  const bool all_came =
      ours.records >= 2L * config.matches * (config.tick_rate * config.seconds - 1);
  std::printf(
      "every record %s; latest %.2f ms late as received; %ld beats more than a tick late by the "
      "server's own clock (target: every record, none later than %.1f ms: %s)\n",
      all_came ? "came" : "did not come", ours.late_max_ms, late_beats, period_ms,
      all_came && ours.late_max_ms <= period_ms && late_beats == 0 ? "met" : "missed");
  return 0;
}
