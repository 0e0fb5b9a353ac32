#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "internal/store/database.hpp"
#include "internal/store/once_log.hpp"
#include "internal/support/channel.hpp"
#include "internal/support/error.hpp"
#include "internal/support/log_entry.hpp"

namespace store {

// What the owner's thread does with a job's outcome.
using Reply = std::function<void()>;

// Work for the database thread: `run` uses the database and returns the reply.
struct Job {
  std::function<support::Result<Reply>(Database&)> run;
  // A write that must land (a match's result): while the database cannot take it, it is kept
  // in memory and tried again, in order with the other kept jobs.
  bool keep = false;
  // For a job not kept: the reply when the database failed it (may be empty).
  Reply on_failure;
  // For a kept job, its line in the spool file (store/spool.hpp): what outlives the process
  // when the job has not landed by the time the worker stops.
  std::string spool{};
};

// The database on a thread of its own, so that a slow disk or another process's lock never
// holds up a server's network thread. The owner submits jobs without waiting; the replies
// queue up for it, and `wake` (called on the database thread) tells it to run them.
//
// A database that cannot be opened, is read-only, full, corrupt or gone (its file removed)
// is logged once and tried again every kRetry: kept jobs wait, up to kMaxUnwritten, and
// land once it works.
class Worker {
 public:
  static constexpr std::size_t kMaxQueued = 4096;      // jobs waiting to be taken
  static constexpr std::size_t kMaxUnwritten = 10000;  // kept jobs held while writes fail
  static constexpr std::chrono::milliseconds kRetry{1000};

  using Clock = std::chrono::steady_clock;
  // Where the worker's events go (from either thread); the owner's program writes them.
  using Log = std::function<void(support::LogEntry)>;
  // The time on the database thread, which decides when kept writes are tried again; a wait
  // for that ends early when a job comes.
  using Now = std::function<Clock::time_point()>;

  Worker(std::string path, std::function<void()> wake, Log log, Now now = &Clock::now);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Stops the thread after the jobs already submitted; kept jobs still unwritten are logged,
  // and written to the spool file beside the database, to be written at the next start.
  ~Worker();

  // Never blocks: false (logged) when the queue is full and the job is dropped.
  bool Submit(Job job);
  // Runs the replies that have come; on the owner's thread, after a wake.
  void RunReplies();

 private:
  // What the loop takes next: a job, the owner's stop, or the end of a wait to retry.
  struct Next {
    enum class Kind { kJob, kStop, kTimedOut };
    Kind kind;
    Job job;
  };

  Next TakeNext();
  void Loop();
  // A write that must land joins those kept, the oldest dropped past kMaxUnwritten.
  void Keep(Job job);
  // The database, opened again when it was not open or its file is no longer the one open.
  Database* Connect();
  void Answer(Job& job);
  // Writes the kept jobs in order until one fails.
  void Flush();
  void Post(Reply reply);
  void WriteFailed(const support::Error& error);
  void Tell(support::LogLevel level, std::string_view msg,
            std::initializer_list<support::LogField> fields);
  support::LogEntry ErrorEntry(std::string_view msg,
                               std::initializer_list<support::LogField> fields);

  const std::string path_;
  const std::function<void()> wake_;
  const Log log_;
  const Now now_;
  support::Channel<std::optional<Job>> jobs_{kMaxQueued};  // an empty one stops the thread
  // Every job comes back as one reply (an empty one when there is nothing to run), and the
  // owner submits no more than this holds: a reply is never dropped, so no question asked of
  // the database goes unanswered.
  static constexpr std::size_t kMaxInFlight = kMaxQueued + kMaxUnwritten;
  support::Channel<Reply> replies_{kMaxInFlight};

  // The database thread's own.
  std::unique_ptr<Database> db_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::deque<Job> unwritten_;
  Clock::time_point retry_at_{};
  OnceLog troubles_{log_};
  // The owner's.
  OnceLog refusals_{log_};     // a full queue, logged once until a job fits again
  std::size_t in_flight_ = 0;  // jobs submitted whose reply has not been run yet

  std::thread thread_;  // last, so that it starts once the rest is made
};

}  // namespace store
