#include "internal/network/connection.hpp"

#include <nats/nats.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "internal/network/server_list.hpp"
#include "internal/program/log.hpp"
#include "internal/program/waker.hpp"
#include "internal/support/channel.hpp"

namespace network {
namespace {

// Events waiting for the loop; far more than ever wait at once. When it is full a message is
// dropped (and counted), as NATS drops for a slow consumer, rather than stall the library.
constexpr std::size_t kInboundCapacity = 65536;
// Events taken per wake-up, so that a burst from the network leaves room for the clients.
constexpr int kEventsPerTurn = 256;
constexpr int kReconnectWaitMs = 250;  // between two rounds of dials
// A link that stops answering is given up after kMaxPingsOut unanswered pings this far apart,
// so that a cut is noticed in seconds, not minutes.
constexpr int kPingIntervalMs = 2000;
constexpr int kMaxPingsOut = 3;
// How long closing waits for the library's threads to let go of this object.
constexpr auto kCloseWait = std::chrono::seconds(3);

support::Error Failed(std::string_view what, natsStatus status) {
  return support::Error::New(std::string(what) + ": " + natsStatus_GetText(status));
}

}  // namespace

struct Connection::Impl {
  struct Event {
    enum class Kind { kMessage, kUp, kDown };
    Kind kind;
    Message message;
  };

  Impl(asio::io_context& io, Events events)
      : events(std::move(events)), waker(io, [this] { OnWake(); }) {}

  // Library threads.
  void Hand(Event event) {
    std::lock_guard lock(mu);
    if (closing) return;
    if (!inbound.SendFor(std::move(event), std::chrono::milliseconds(0))) {
      ++dropped;
      return;
    }
    // One ring until the loop wakes: it takes all that came meanwhile, so a burst costs one
    // write to the doorbell, not one per message.
    if (!std::exchange(rung, true)) waker.Wake();
  }

  // The loop's thread.
  void OnWake() {
    {
      // Before the channel is taken from: what comes after this rings again.
      std::lock_guard lock(mu);
      rung = false;
    }
    for (int i = 0; i < kEventsPerTurn; ++i) {
      std::optional<Event> event = inbound.TryTake();
      if (!event) {
        ReportDropped();
        return;
      }
      if (event->kind == Event::Kind::kMessage) {
        if (events.message) events.message(std::move(event->message));
      } else {
        const bool now_up = event->kind == Event::Kind::kUp;
        if (now_up != up) {
          up = now_up;
          LogLink();
          if (events.link) events.link(up);
        }
      }
    }
    waker.Wake();  // more may wait: taken on the next turn, after the clients'
  }

  void ReportDropped() {
    std::size_t count = 0;
    {
      std::lock_guard lock(mu);
      count = std::exchange(dropped, 0);
    }
    if (count > 0)
      program::LogWarn("network messages dropped, the loop fell behind", {{"count", count}});
  }

  void LogLink() {
    if (!up) {
      program::LogWarn("network link lost, reconnecting");
      return;
    }
    char url[256] = {};
    if (natsConnection_GetConnectedUrl(nc, url, sizeof url) != NATS_OK) url[0] = '\0';
    program::LogInfo("network link up", {{"server", Redacted(url)}});
  }

  Events events;
  program::Waker waker;
  natsConnection* nc = nullptr;
  std::vector<natsSubscription*> subscriptions;
  bool up = false;

  std::mutex mu;
  std::condition_variable done_cv;
  bool closing = false;       // set first when closing: the library's threads touch no more
  bool closed = false;        // the library said the connection is closed
  bool rung = false;          // the loop is woken and has not yet begun to take
  std::size_t subs_done = 0;  // subscriptions whose last callback has returned
  std::size_t dropped = 0;    // messages that found the channel full
  support::Channel<Event> inbound{kInboundCapacity};
};

namespace {

Connection::Impl& ImplOf(void* closure) {
  return *static_cast<Connection::Impl*>(closure);
}

void OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  Message message{
      natsMsg_GetSubject(msg),
      std::string(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)))};
  natsMsg_Destroy(msg);
  ImplOf(closure).Hand({Connection::Impl::Event::Kind::kMessage, std::move(message)});
}

void OnUp(natsConnection*, void* closure) {
  ImplOf(closure).Hand({Connection::Impl::Event::Kind::kUp, {}});
}

void OnDown(natsConnection*, void* closure) {
  ImplOf(closure).Hand({Connection::Impl::Event::Kind::kDown, {}});
}

void OnClosed(natsConnection*, void* closure) {
  Connection::Impl& impl = ImplOf(closure);
  std::lock_guard lock(impl.mu);
  impl.closed = true;
  impl.done_cv.notify_all();
}

void OnSubscriptionDone(void* closure) {
  Connection::Impl& impl = ImplOf(closure);
  std::lock_guard lock(impl.mu);
  ++impl.subs_done;
  impl.done_cv.notify_all();
}

// The servers refuse what this host may not say (another host's subjects) and tell so here;
// the connection stays up.
void OnError(natsConnection* nc, natsSubscription*, natsStatus status, void*) {
  const char* text = nullptr;
  if (natsConnection_GetLastError(nc, &text) == NATS_OK || text == nullptr) text = "";
  program::LogWarn("network error", {{"status", natsStatus_GetText(status)}, {"text", text}});
}

}  // namespace

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

support::Result<std::unique_ptr<Connection>> Connection::Open(asio::io_context& io,
                                                              const Settings& settings,
                                                              Events events) {
  auto impl = std::make_unique<Impl>(io, std::move(events));
  natsOptions* options = nullptr;
  if (const natsStatus s = natsOptions_Create(&options); s != NATS_OK) {
    return {{}, Failed("network options", s)};
  }
  std::vector<const char*> urls;
  for (const std::string& url : settings.servers) urls.push_back(url.c_str());
  void* closure = impl.get();
  const Credentials& login = settings.credentials;
  natsStatus s = natsOptions_SetServers(options, urls.data(), static_cast<int>(urls.size()));
  if (s == NATS_OK) s = natsOptions_SetName(options, settings.name.c_str());
  if (s == NATS_OK && !login.creds_file.empty()) {
    s = natsOptions_SetUserCredentialsFromFiles(options, login.creds_file.c_str(), nullptr);
  }
  if (s == NATS_OK && !login.user.empty()) {
    s = natsOptions_SetUserInfo(options, login.user.c_str(), login.password.c_str());
  }
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(options, -1);
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(options, kReconnectWaitMs);
  if (s == NATS_OK) s = natsOptions_SetPingInterval(options, kPingIntervalMs);
  if (s == NATS_OK) s = natsOptions_SetMaxPingsOut(options, kMaxPingsOut);
  // One write per publish: a chat line goes out at once instead of at the next flush.
  if (s == NATS_OK) s = natsOptions_SetSendAsap(options, true);
  // A server hears from the others, not its own words back.
  if (s == NATS_OK) s = natsOptions_SetNoEcho(options, true);
  if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(options, true, OnUp, closure);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(options, OnUp, closure);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(options, OnDown, closure);
  if (s == NATS_OK) s = natsOptions_SetClosedCB(options, OnClosed, closure);
  if (s == NATS_OK) s = natsOptions_SetErrorHandler(options, OnError, closure);
  if (s != NATS_OK) {
    natsOptions_Destroy(options);
    return {{}, Failed("network options", s)};
  }
  s = natsConnection_Connect(&impl->nc, options);
  natsOptions_Destroy(options);  // the connection keeps its own copy
  if (s == NATS_OK) {
    impl->Hand({Impl::Event::Kind::kUp, {}});  // no callback tells a connect that worked at once
  } else if (s != NATS_NOT_YET_CONNECTED) {
    return {{}, Failed("network connection", s)};
  } else {
    program::LogWarn("network not reached yet, still trying");
  }
  return {std::unique_ptr<Connection>(new Connection(std::move(impl))), {}};
}

Connection::~Connection() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mu);
    impl.closing = true;
  }
  for (natsSubscription* sub : impl.subscriptions) natsSubscription_Unsubscribe(sub);
  natsConnection_Close(impl.nc);
  std::unique_lock lock(impl.mu);
  const bool done = impl.done_cv.wait_for(
      lock, kCloseWait, [&] { return impl.closed && impl.subs_done == impl.subscriptions.size(); });
  lock.unlock();
  if (!done) {
    // A library thread may still call back into it: better kept than freed under it.
    program::LogError("network connection did not close in time");
    (void)impl_.release();
    return;
  }
  for (natsSubscription* sub : impl.subscriptions) natsSubscription_Destroy(sub);
  natsConnection_Destroy(impl.nc);
}

support::Error Connection::Subscribe(const std::string& subject) {
  natsSubscription* sub = nullptr;
  natsStatus s = natsConnection_Subscribe(&sub, impl_->nc, subject.c_str(), OnMessage, impl_.get());
  if (s != NATS_OK) return Failed("network subscription", s);
  s = natsSubscription_SetOnCompleteCB(sub, OnSubscriptionDone, impl_.get());
  impl_->subscriptions.push_back(sub);
  if (s != NATS_OK) return Failed("network subscription", s);
  return {};
}

support::Error Connection::Publish(const std::string& subject, std::string_view data) {
  const natsStatus s = natsConnection_Publish(impl_->nc, subject.c_str(), data.data(),
                                              static_cast<int>(data.size()));
  if (s != NATS_OK) return Failed("network publish", s);
  return {};
}

bool Connection::up() const {
  return impl_->up;
}

__natsConnection* Connection::nats() const {
  return impl_->nc;
}

}  // namespace network
