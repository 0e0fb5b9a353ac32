#include "internal/server/game/result_stream.hpp"

#include <utility>

#include "internal/program/log.hpp"
#include "internal/store/database.hpp"
#include "internal/store/network_results.hpp"

namespace game_server {
namespace {

constexpr std::string_view kResultTopic = "result";
constexpr const char* kAllResults = "quarbel.*.result";
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// An ephemeral consumer outlives a short partition; a longer one makes a new one from the
// sequence the database has.
constexpr std::int64_t kConsumerLingerNs = 60 * kNanosPerSecond;
// Results published again inside this window are taken once by the stream itself.
constexpr std::int64_t kDuplicateWindowNs = 10 * 60 * kNanosPerSecond;
constexpr std::int64_t kPublishBatch = 64;        // outbox rows read at a time
constexpr std::int64_t kCheckConsumerEvery = 20;  // quiet fetches, about 2 s
constexpr std::chrono::milliseconds kRetry{500};  // after a failure, before the next try

}  // namespace

std::string ResultSubject(std::string_view host) {
  return network::HostSubject(host, kResultTopic);
}

std::string_view SenderOf(std::string_view subject) {
  const std::string_view host = network::HostOfSubject(subject);
  return !host.empty() && subject == ResultSubject(host) ? host : std::string_view();
}

ResultStream::ResultStream(natsConnection* connection, ResultStreamSettings settings,
                           OnApplied on_applied)
    : connection_(connection),
      settings_(std::move(settings)),
      on_applied_(std::move(on_applied)),
      thread_([this] { Loop(); }) {}

ResultStream::~ResultStream() {
  stopping_ = true;
  Poke();
  thread_.join();
  Unsubscribe();
  jsCtx_Destroy(js_);
}

void ResultStream::Fault(const std::string& what, natsStatus status, bool& flag) {
  if (std::exchange(flag, true)) return;
  program::LogWarn(what, {{"stream", kResultStream}, {"error", natsStatus_GetText(status)}});
}

void ResultStream::Loop() {
  std::unique_ptr<store::Database> db;
  while (!stopping_) {
    if (!db) {
      support::Result<std::unique_ptr<store::Database>> opened =
          store::Database::Open(settings_.database);
      if (opened.error) {
        if (!std::exchange(database_failing_, true)) {
          program::LogError("results database unavailable, the stream waits",
                            {{"path", settings_.database}, {"error", opened.error.Text()}});
        }
        pokes_.TakeFor(kRetry);
        continue;
      }
      database_failing_ = false;
      db = std::move(opened.value);
    }
    if (!Ready()) {
      pokes_.TakeFor(kRetry);
      continue;
    }
    // While the outbox has more, the fetch takes what is there and does not wait for more.
    const bool more = Publish(*db);
    if (!subscription_) Subscribe(*db);
    if (subscription_) {
      Apply(*db, more);
    } else {
      pokes_.TakeFor(kRetry);
    }
  }
}

bool ResultStream::Ready() {
  if (!js_) {
    jsOptions options;
    jsOptions_Init(&options);
    if (!settings_.domain.empty()) options.Domain = settings_.domain.c_str();
    if (natsConnection_JetStream(&js_, connection_, &options) != NATS_OK) return false;
  }
  if (stream_made_) return true;
  // Every host asks for the same stream; one with the same settings is taken as it is.
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  const char* subjects[] = {kAllResults};
  config.Name = kResultStream;
  config.Subjects = subjects;
  config.SubjectsLen = 1;
  config.Replicas = settings_.replicas;
  config.Storage = js_FileStorage;
  config.Retention = js_LimitsPolicy;  // kept for good: a new host reads it from the start
  config.Duplicates = kDuplicateWindowNs;
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = js_AddStream(&info, js_, &config, nullptr, &code);
  jsStreamInfo_Destroy(info);
  if (status != NATS_OK) {
    if (!std::exchange(stream_failing_, true)) {
      program::LogWarn("results stream unavailable", {{"stream", kResultStream},
                                                      {"error", natsStatus_GetText(status)},
                                                      {"code", static_cast<int>(code)}});
    }
    return false;
  }
  stream_failing_ = false;
  program::LogInfo("results stream ready", {{"stream", kResultStream}});
  stream_made_ = true;
  return true;
}

bool ResultStream::Publish(store::Database& db) {
  support::Result<std::vector<store::Outgoing>> waiting = store::OutgoingResults(db, kPublishBatch);
  if (waiting.error || waiting.value.empty()) return false;  // the next round tries again
  const std::string subject = ResultSubject(settings_.host);
  for (const store::Outgoing& result : waiting.value) {
    if (stopping_) return false;
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MsgId = result.result_id.c_str();
    options.MaxWait = kPublishWaitMs;
    jsPubAck* ack = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status = js_Publish(&ack, js_, subject.c_str(), result.body.data(),
                                         static_cast<int>(result.body.size()), &options, &code);
    jsPubAck_Destroy(ack);
    if (status != NATS_OK) {
      Fault("results not published, kept", status, publish_failing_);
      return false;
    }
    if (std::exchange(publish_failing_, false)) {
      program::LogInfo("results published again", {{"stream", kResultStream}});
    }
    if (store::Published(db, result.row)) return false;
  }
  return true;
}

void ResultStream::Subscribe(store::Database& db) {
  const support::Result<std::int64_t> applied = store::AppliedSequence(db, kResultStream);
  if (applied.error) return;
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = kResultStream;
  options.Config.AckPolicy = js_AckExplicit;
  options.Config.InactiveThreshold = kConsumerLingerNs;
  if (applied.value > 0) {
    options.Config.DeliverPolicy = js_DeliverByStartSequence;
    options.Config.OptStartSeq = static_cast<std::uint64_t>(applied.value) + 1;
  } else {
    options.Config.DeliverPolicy = js_DeliverAll;
  }
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status =
      js_PullSubscribe(&subscription_, js_, kAllResults, nullptr, nullptr, &options, &code);
  if (status != NATS_OK) {
    subscription_ = nullptr;
    return Fault("results not read, the stream is out of reach", status, fetch_failing_);
  }
  quiet_rounds_ = 0;
}

void ResultStream::Unsubscribe() {
  natsSubscription_Destroy(subscription_);
  subscription_ = nullptr;
}

void ResultStream::Apply(store::Database& db, bool hurry) {
  natsMsgList list{};
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = natsSubscription_Fetch(
      &list, subscription_, kBatch, hurry || pokes_.TryTake() ? 1 : kFetchWaitMs, &code);
  if (status == NATS_TIMEOUT) {
    // Nothing new, or a consumer gone: one the cluster forgot, or one on a server that died
    // (it does not answer at all). Asked now and then; one that does not answer is made anew
    // from the database's sequence, so nothing is skipped.
    if (++quiet_rounds_ % kCheckConsumerEvery != 0) return;
    jsConsumerInfo* info = nullptr;
    const natsStatus check = natsSubscription_GetConsumerInfo(&info, subscription_, nullptr, &code);
    jsConsumerInfo_Destroy(info);
    if (check != NATS_OK) Unsubscribe();
    return;
  }
  if (status != NATS_OK) {
    Fault("results not read, the stream is out of reach", status, fetch_failing_);
    Unsubscribe();  // made again from the database's sequence, so nothing is skipped
    return;
  }
  if (std::exchange(fetch_failing_, false)) {
    program::LogInfo("results read again", {{"stream", kResultStream}});
  }
  quiet_rounds_ = 0;
  std::vector<store::Streamed> batch;
  batch.reserve(static_cast<std::size_t>(list.Count));
  // Each message's stream sequence, 0 for one without (never acknowledged).
  std::vector<std::int64_t> sequences(static_cast<std::size_t>(list.Count), 0);
  for (int i = 0; i < list.Count; ++i) {
    natsMsg* message = list.Msgs[i];
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, message) != NATS_OK) continue;
    store::Streamed streamed{static_cast<std::int64_t>(meta->Sequence.Stream), std::nullopt,
                             meta->Sequence.Consumer == 1};
    jsMsgMetaData_Destroy(meta);
    sequences[static_cast<std::size_t>(i)] = streamed.sequence;
    const std::string_view sender = SenderOf(natsMsg_GetSubject(message));
    support::Result<store::NetworkResult> result = store::DecodeResult(std::string_view(
        natsMsg_GetData(message), static_cast<std::size_t>(natsMsg_GetDataLength(message))));
    const std::string problem =
        result.error ? "not a result" : store::ResultProblem(result.value, sender);
    if (problem.empty()) {
      streamed.result = std::move(result.value);
    } else {
      program::LogWarn("result ignored",
                       {{"sender", sender}, {"sequence", streamed.sequence}, {"why", problem}});
    }
    batch.push_back(std::move(streamed));
  }
  support::Result<store::AppliedBatch> applied =
      store::ApplyStreamed(db, kResultStream, batch, settings_.host);
  if (applied.error) {
    if (!std::exchange(database_failing_, true)) {
      program::LogError("results not applied, read again later",
                        {{"path", settings_.database}, {"error", applied.error.Text()}});
    }
    natsMsgList_Destroy(&list);
    Unsubscribe();
    return;
  }
  database_failing_ = false;
  for (int i = 0; i < list.Count; ++i) {
    const std::int64_t sequence = sequences[static_cast<std::size_t>(i)];
    if (sequence != 0 && sequence <= applied.value.position) natsMsg_Ack(list.Msgs[i], nullptr);
  }
  natsMsgList_Destroy(&list);
  program::LogDebug("results applied", {{"count", applied.value.recorded.size()}});
  if (applied.value.gap) {
    // A message was lost on its way (a server that went down while sending it, say): a reader
    // made anew from the database's sequence gives it, and what came after, again.
    program::LogInfo("results read again from a gap",
                     {{"stream", kResultStream}, {"after", applied.value.position}});
    Unsubscribe();
  }
  // This host's own: Player1 is always one of the running host's players, shown by name.
  std::vector<store::RecordedMatch> own;
  for (store::RecordedMatch& result : applied.value.recorded) {
    if (store::HostOf(result.match.player1.name).empty()) own.push_back(std::move(result));
  }
  if (!own.empty() && on_applied_) on_applied_(std::move(own));
}

}  // namespace game_server
