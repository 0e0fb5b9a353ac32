/*
 * Drives a real worker thread against files in a temporary folder, with the test's thread as the
 * owner. Wakes arrive on `wakes_`, and the helpers wait on it and call `RunReplies` until a
 * counter reaches its goal or ten seconds pass. The worker's retry clock is `ticks_`, which moves
 * only through `Advance`, so a test decides when a retry is due. Tests that check what was stored
 * destroy the worker first, then open the file themselves.
 */
#include "internal/store/worker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "internal/store/history.hpp"
#include "tests/support/temp_folder.hpp"

namespace store {
namespace {

using namespace std::chrono_literals;

// A worker whose wakes land on a channel, on a clock the test moves, and a reply counter run on
// the test's thread.
class WorkerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Worker> Start(const std::string& path) {
    // A wake that finds the channel full is dropped, which loses nothing: `RunReplies` takes all
    // that is queued, and the waiting loops look again at least every 100 ms. Log entries are
    // thrown away.
    return std::make_unique<Worker>(
        path, [this] { wakes_.SendFor(true, 0ms); }, [](const support::LogEntry&) {},
        [this] { return Worker::Clock::time_point(Worker::Clock::duration(ticks_.load())); });
  }
  // Moving this clock does not rouse a worker already waiting in real time; the job a following
  // `Settle` submits does.
  void Advance(std::chrono::milliseconds by) {
    ticks_ += std::chrono::duration_cast<Worker::Clock::duration>(by).count();
  }
  // A question that comes after every job submitted before it: once it is answered, the worker
  // has dealt with them, and with a retry that was due.
  void Settle(Worker& worker) {
    const int before = settled_;
    // Both the normal and the failure reply count, so this also settles while the database cannot
    // be opened.
    ASSERT_TRUE(worker.Submit({[this](Database&) -> support::Result<Reply> {
                                 return {[this] { ++settled_; }, {}};
                               },
                               false, [this] { ++settled_; }}));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (settled_ == before && std::chrono::steady_clock::now() < end) {
      wakes_.TakeFor(100ms);
      worker.RunReplies();
    }
    ASSERT_GT(settled_, before);
  }
  // A match's write that counts its reply.
  Job Write(const std::string& game) {
    // Each game is a 5 to 1 win for ann, so her wins equal the number of matches stored. The job
    // has no spool line, so one left unwritten at the stop is not spooled.
    return {
        [this, game](Database& db) -> support::Result<Reply> {
          MatchRecord match{
              .game_id = game, .player1 = {"ann", 5, {}}, .player2 = {"bob", 1, {}}, .winner = 1};
          support::Result<RecordedMatch> result = RecordMatch(db, match);
          if (result.error) return {{}, result.error};
          return {[this] { ++replies_; }, {}};
        },
        true,
        {}};
  }
  // Runs replies as they are woken for until `count` have come or `timeout` passes.
  void AwaitReplies(Worker& worker, int count, std::chrono::milliseconds timeout = 10s) {
    // `RunReplies` may run several replies at once, so the final check also fails when more than
    // `count` have come.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (replies_ < count && std::chrono::steady_clock::now() < end) {
      wakes_.TakeFor(100ms);
      worker.RunReplies();
    }
    EXPECT_EQ(replies_, count);
  }
  int Matches(const std::string& path) {
    support::Result<std::unique_ptr<Database>> db = Database::Open(path);
    EXPECT_FALSE(db.error) << db.error.Text();
    // -1 stands for a failed open, as no real count of wins can equal it.
    return db.value ? StandingOf(*db.value, "ann").value.wins : -1;
  }

  e2e::TempFolder folder_;
  support::Channel<bool> wakes_{1000};
  // Atomic because the database thread reads it while the test moves it; the counters below are
  // touched only by replies, on the test's thread.
  std::atomic<Worker::Clock::rep> ticks_{0};
  int replies_ = 0;
  int settled_ = 0;
};

TEST_F(WorkerTest, RepliesComeBackToTheOwnersThread) {
  const std::string path = folder_ / "q.db";
  std::unique_ptr<Worker> worker = Start(path);
  const std::thread::id owner = std::this_thread::get_id();
  std::thread::id ran_on;
  std::thread::id replied_on;
  ASSERT_TRUE(worker->Submit({[&](Database&) -> support::Result<Reply> {
                                ran_on = std::this_thread::get_id();
                                return {[&] {
                                          replied_on = std::this_thread::get_id();
                                          ++replies_;
                                        },
                                        {}};
                              },
                              false,
                              {}}));
  AwaitReplies(*worker, 1);
  EXPECT_NE(ran_on, owner);
  EXPECT_EQ(replied_on, owner);
}

TEST_F(WorkerTest, EveryQuestionTakenIsAnsweredWhileTheOwnerIsSlowToTakeReplies) {
  std::unique_ptr<Worker> worker = Start(folder_ / "q.db");
  std::atomic<int> answered = 0;  // on the database thread
  const auto question = [&] {
    // `answered` rises on the database thread when the job runs, `replies_` only when the owner
    // takes the reply; the test needs the two apart.
    return Job{[&](Database&) -> support::Result<Reply> {
                 ++answered;
                 return {[this] { ++replies_; }, {}};
               },
               false,
               {}};
  };
  // Two queues' worth, each answered before the owner takes any reply: a burst of joins
  // while the lobby's thread is busy writing.
  int taken = 0;
  // Twice 4096 is 8192 jobs in flight, under the worker's limit of 14096, so none may be refused
  // although no reply has been taken.
  for (int batch = 0; batch < 2; ++batch) {
    for (std::size_t i = 0; i < Worker::kMaxQueued; ++i)
      taken += worker->Submit(question()) ? 1 : 0;
    // Waiting until the whole batch has run empties the job queue, so the next 4096 fit whatever
    // the thread's speed.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (answered < taken && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(taken, 2 * static_cast<int>(Worker::kMaxQueued));
  AwaitReplies(*worker, taken);
}

TEST_F(WorkerTest, AFailedQueryAnswersWithItsFailureReply) {
  // The folders do not exist, so the open fails and the job never runs. Only the failure reply
  // adds 10; the normal one would add nothing.
  std::unique_ptr<Worker> worker = Start(folder_ / "no/such/q.db");
  ASSERT_TRUE(worker->Submit({[](Database&) -> support::Result<Reply> {
                                return {[] {}, {}};
                              },
                              false, [this] { replies_ += 10; }}));
  AwaitReplies(*worker, 10);
}

TEST_F(WorkerTest, WritesWaitForAFolderThatIsMissingAndLandOnceItIsBack) {
  const std::string folder = folder_ / "state";
  std::unique_ptr<Worker> worker = Start(folder + "/q.db");
  for (const char* game : {"g1", "g2", "g3"}) ASSERT_TRUE(worker->Submit(Write(game)));
  // The first write fails at time 0 and sets the retry to 1000 ms; the other two join it without a
  // try of their own.
  Settle(*worker);
  EXPECT_EQ(replies_, 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  Advance(Worker::kRetry / 2);
  // At 500 ms this question can already open the database, yet the kept writes go on waiting for
  // their retry time.
  Settle(*worker);
  EXPECT_EQ(replies_, 0) << "tried again before the retry was due";
  // The clock now stands at exactly 1000 ms, which counts as due.
  Advance(Worker::kRetry / 2);
  Settle(*worker);
  AwaitReplies(*worker, 3);
  worker.reset();
  EXPECT_EQ(Matches(folder + "/q.db"), 3);
}

TEST_F(WorkerTest, AFileRemovedUnderItIsMadeAgainForTheNextWrite) {
  const std::string path = folder_ / "q.db";
  std::unique_ptr<Worker> worker = Start(path);
  ASSERT_TRUE(worker->Submit(Write("g1")));
  // The first match must have landed before the file goes, or it could end up in the new one and
  // make the count 2.
  AwaitReplies(*worker, 1);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  ASSERT_TRUE(worker->Submit(Write("g2")));
  AwaitReplies(*worker, 2);
  worker.reset();
  EXPECT_EQ(Matches(path), 1);  // the new file holds the match after the removal
}

TEST_F(WorkerTest, WritesToAFileThatIsNoDatabaseWaitUntilItIsReplaced) {
  const std::string path = folder_ / "q.db";
  {
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("this is not a database, nor was it ever one; sixteen bytes", file);
    std::fclose(file);
  }
  std::unique_ptr<Worker> worker = Start(path);
  ASSERT_TRUE(worker->Submit(Write("g1")));
  Settle(*worker);
  EXPECT_EQ(replies_, 0);
  std::filesystem::remove(path);
  // The write failed at time 0, so one full `kRetry` makes it due; with the bad file gone, the
  // open creates a new database and the kept match lands there.
  Advance(Worker::kRetry);
  Settle(*worker);
  AwaitReplies(*worker, 1);
  worker.reset();
  EXPECT_EQ(Matches(path), 1);
}

}  // namespace
}  // namespace store
