#include "internal/program/listener.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <chrono>
#include <utility>

#include "internal/program/log.hpp"

namespace program {
namespace {

// After a failed accept, so the loop does not spin while the condition lasts.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Connections taken in one turn of the loop beyond the first, so a crowd cannot starve the rest.
constexpr int kAcceptsPerTurn = 64;
// A peer that vanished without a word (its host gone, a cable pulled) is found by the system's
// keepalive probes: the first after this many idle seconds, then one every kKeepaliveInterval,
// with no change to what peers say.
constexpr int kKeepaliveIdle = 30;     // s
constexpr int kKeepaliveInterval = 5;  // s
constexpr int kKeepaliveProbes = 3;
// No probe goes out while something sent waits to be acknowledged, and the system would go on
// sending it again for a quarter of an hour: a vanished peer that was sent anything after it
// went would stay that long. Sent data unacknowledged this long fails the connection as well.
// The system then also ends an idle peer once a probe has gone unanswered and this long has
// passed since it was last heard: at about 35 s. Short enough that data sent just before that
// still ends it within a minute; far longer than any live peer takes to acknowledge.
constexpr int kUnacknowledgedMs = 20 * 1000;

asio::ip::tcp::endpoint Resolve(const asio::any_io_executor& executor, const HostPort& at,
                                asio::error_code& error) {
  const asio::ip::address address = asio::ip::make_address(at.host, error);
  if (!error) return {address, at.port};
  asio::ip::tcp::resolver resolver(executor);
  const auto found = resolver.resolve(
      at.host, std::to_string(at.port),
      asio::ip::resolver_base::passive | asio::ip::resolver_base::numeric_service, error);
  if (error || found.empty()) return {};
  return found.begin()->endpoint();
}

}  // namespace

Listener::Listener(asio::io_context& io, int send_buffer_bytes)
    : acceptor_(io), pause_(io), send_buffer_bytes_(send_buffer_bytes) {}

support::Error Listener::Listen(const HostPort& at) {
  asio::error_code error;
  const asio::ip::tcp::endpoint where = Resolve(acceptor_.get_executor(), at, error);
  if (!error) acceptor_.open(where.protocol(), error);
  // Lets a restarted server take its port back while old connections wind down.
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(where, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  // Accepts past the first of a turn must not block when nobody is left waiting.
  if (!error) acceptor_.non_blocking(true, error);
  if (!error) return {};
  return support::Error::New(error.message());
}

asio::ip::tcp::endpoint Listener::LocalEndpoint() const {
  asio::error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Listener::Start(OnConnection on_connection) {
  on_connection_ = std::move(on_connection);
  Accept();
}

void Listener::Accept() {
  acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      LogError("accept failed", {{"error", error.message()}});
      pause_.expires_after(kAcceptPause);
      pause_.async_wait([this](const asio::error_code& paused) {
        if (!paused) Accept();
      });
      return;
    }
    Take(std::move(socket));
    // Everyone else already waiting is taken now: each accept handed back through the loop
    // would wait behind all the writes queued meanwhile, and a crowd arriving at once would
    // trickle in, each newcomer announced to all on its own.
    for (int more = 0; more < kAcceptsPerTurn; ++more) {
      asio::error_code none_waiting;
      asio::ip::tcp::socket next = acceptor_.accept(none_waiting);
      if (none_waiting) break;
      Take(std::move(next));
    }
    Accept();
  });
}

void Listener::Take(asio::ip::tcp::socket socket) {
  asio::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  socket.set_option(asio::socket_base::send_buffer_size(send_buffer_bytes_), ignored);
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  using Idle = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;
  using Interval = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>;
  using Probes = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>;
  socket.set_option(Idle(kKeepaliveIdle), ignored);
  socket.set_option(Interval(kKeepaliveInterval), ignored);
  socket.set_option(Probes(kKeepaliveProbes), ignored);
  using Unacknowledged = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_USER_TIMEOUT>;
  socket.set_option(Unacknowledged(kUnacknowledgedMs), ignored);
  on_connection_(std::move(socket));
}

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
  return HostPort{endpoint.address().to_string(), endpoint.port()}.Text();
}

}  // namespace program
