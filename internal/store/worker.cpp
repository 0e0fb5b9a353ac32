/*
 * Runs the database on one thread and passes results back to the owner's. `Submit` queues a job;
 * the loop either answers it at once or, for a kept job, adds it to `unwritten_` and flushes that
 * queue in order. Each outcome goes back through `Post`, which wakes the owner to call
 * `RunReplies`. The connection, the unwritten jobs and the retry time belong to the database
 * thread, the in-flight count to the owner's, so the two channels are where they meet.
 */
#include "internal/store/worker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "internal/store/spool.hpp"

namespace store {

Worker::Worker(std::string path, std::function<void()> wake, Log log, Now now)
    : path_(std::move(path)),
      wake_(std::move(wake)),
      log_(std::move(log)),
      now_(std::move(now)),
      thread_([this] { Loop(); }) {}

// The empty job queues behind those already submitted, so they are dealt with first. `wake_` may
// be called until the join returns, so whatever it uses must outlive the worker; replies still
// queued then are not run.
Worker::~Worker() {
  jobs_.Send(std::nullopt);
  thread_.join();
}

bool Worker::Submit(Job job) {
  // The count is checked first, so a refused job never reaches the channel. With 4096 queued and
  // 10000 unwritten allowed, the limit is 14096 jobs in flight.
  if (in_flight_ < kMaxInFlight && jobs_.SendFor(std::move(job), std::chrono::milliseconds(0))) {
    ++in_flight_;
    refusals_.End(Trouble::kQueueFull);
    return true;
  }
  refusals_.Begin(Trouble::kQueueFull,
                  ErrorEntry("database queue full, jobs dropped", {{"path", path_}}));
  return false;
}

void Worker::RunReplies() {
  while (std::optional<Reply> reply = replies_.TryTake()) {
    // Counted down before the reply runs, so a reply that submits a new job finds the room its own
    // job has freed.
    --in_flight_;
    if (*reply) (*reply)();
  }
}

Worker::Next Worker::TakeNext() {
  // The outer optional is empty when the wait timed out, the inner one when the owner asked for a
  // stop.
  std::optional<std::optional<Job>> taken;
  if (unwritten_.empty()) {
    taken = jobs_.Take();
  } else {
    // With the retry due at 1000 ms and the clock at 400, the wait is 600 ms; once it is overdue
    // the difference is negative and is raised to 0.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(retry_at_ - now_());
    taken = jobs_.TakeFor(std::max(wait, std::chrono::milliseconds(0)));
  }
  if (!taken) return {Next::Kind::kTimedOut, {}};
  if (!*taken) return {Next::Kind::kStop, {}};
  return {Next::Kind::kJob, std::move(**taken)};
}

void Worker::Loop() {
  Connect();
  for (Next next = TakeNext(); next.kind != Next::Kind::kStop; next = TakeNext()) {
    if (next.kind == Next::Kind::kJob && next.job.keep) {
      Keep(std::move(next.job));
    } else if (next.kind == Next::Kind::kJob) {
      Answer(next.job);
    }
    // While writes work, a kept job is written before the next job is taken, so a later question
    // sees it. After a failure, new kept jobs only join the queue until the retry is due.
    if (!unwritten_.empty() && (!troubles_.Lasting(Trouble::kWrite) || now_() >= retry_at_)) {
      Flush();
    }
  }
  // The last try does not wait for `retry_at_`. What lands is popped, so only the rest goes to the
  // spool.
  if (!unwritten_.empty()) Flush();
  if (!unwritten_.empty()) {
    Tell(support::LogLevel::kError, "results not written",
         {{"path", path_}, {"count", unwritten_.size()}});
    std::vector<std::string> lines;
    for (const Job& job : unwritten_) {
      if (!job.spool.empty()) lines.push_back(job.spool);
    }
    if (lines.empty()) return;
    if (const support::Error error = AppendToSpool(path_, lines)) {
      Tell(support::LogLevel::kError, "results lost",
           {{"path", SpoolPath(path_)}, {"count", lines.size()}, {"error", error.Text()}});
    } else {
      Tell(support::LogLevel::kInfo, "results spooled",
           {{"path", SpoolPath(path_)}, {"count", lines.size()}});
    }
  }
}

void Worker::Keep(Job job) {
  if (unwritten_.size() >= kMaxUnwritten) {
    unwritten_.pop_front();
    // The dropped job still owes the owner a reply; without this empty one `in_flight_` would stay
    // one too high for good.
    Post({});
    troubles_.Begin(Trouble::kOverLimit,
                    ErrorEntry("unwritten results over the limit, oldest dropped",
                               {{"path", path_}, {"limit", kMaxUnwritten}}));
  }
  unwritten_.push_back(std::move(job));
}

Database* Worker::Connect() {
  struct stat now {};
  const bool present = ::stat(path_.c_str(), &now) == 0;
  // A removed file stays usable through an open connection, so writes would vanish with it.
  // Comparing device and inode finds a removed or replaced file.
  if (db_ && present && now.st_dev == device_ && now.st_ino == inode_) return db_.get();
  db_.reset();
  support::Result<std::unique_ptr<Database>> opened = Database::Open(path_);
  if (opened.error) {
    troubles_.Begin(Trouble::kOpen, ErrorEntry("database unavailable, results kept in memory",
                                               {{"path", path_}, {"error", opened.error.Text()}}));
    return nullptr;
  }
  troubles_.End(Trouble::kOpen, {support::LogLevel::kInfo, "database open", {{"path", path_}}});
  db_ = std::move(opened.value);
  // Taken again because the open may just have created the file, in which case the first `stat`
  // found nothing.
  if (::stat(path_.c_str(), &now) == 0) {
    device_ = now.st_dev;
    inode_ = now.st_ino;
  }
  return db_.get();
}

void Worker::Answer(Job& job) {
  Database* db = Connect();
  support::Result<Reply> outcome =
      db ? job.run(*db) : support::Result<Reply>{{}, support::Error::New("not open")};
  if (!outcome.error) {
    troubles_.End(Trouble::kRead);
    return Post(std::move(outcome.value));
  }
  // Without a database, `Connect` has already logged why.
  if (db) {
    troubles_.Begin(Trouble::kRead, ErrorEntry("database read failed",
                                               {{"path", path_}, {"error", outcome.error.Text()}}));
  }
  Post(std::move(job.on_failure));
}

void Worker::Flush() {
  std::size_t written = 0;
  while (!unwritten_.empty()) {
    Database* db = Connect();
    if (!db) return WriteFailed({});
    support::Result<Reply> outcome = unwritten_.front().run(*db);
    if (outcome.error) return WriteFailed(outcome.error);
    // Popped only after success, so a failed job stays at the front and is the first one tried
    // next time.
    unwritten_.pop_front();
    ++written;
    Post(std::move(outcome.value));
  }
  troubles_.End(Trouble::kWrite, {support::LogLevel::kInfo,
                                  "database writable again",
                                  {{"path", path_}, {"written", written}}});
  troubles_.End(Trouble::kOverLimit);
}

void Worker::WriteFailed(const support::Error& error) {
  retry_at_ = now_() + kRetry;
  // Opened again at the next try: a file made read-only stays so for the connection that
  // opened it so, whatever its mode is by then.
  db_.reset();
  if (!error) return troubles_.Begin(Trouble::kWrite);  // the open's failure is logged
  troubles_.Begin(
      Trouble::kWrite,
      ErrorEntry("database write failed, results kept in memory",
                 {{"path", path_}, {"error", error.Text()}, {"waiting", unwritten_.size()}}));
}

void Worker::Tell(support::LogLevel level, std::string_view msg,
                  std::initializer_list<support::LogField> fields) {
  log_({level, std::string(msg), fields});
}

support::LogEntry Worker::ErrorEntry(std::string_view msg,
                                     std::initializer_list<support::LogField> fields) {
  return {support::LogLevel::kError, std::string(msg), fields};
}

// The reply is queued before the wake, so the owner finds it when it looks.
void Worker::Post(Reply reply) {
  // Never full: the owner keeps no more jobs in flight than the replies can hold.
  replies_.Send(std::move(reply));
  wake_();
}

}  // namespace store
