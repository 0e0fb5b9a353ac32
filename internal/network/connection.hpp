#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/network/credentials.hpp"
#include "internal/support/error.hpp"

// The NATS library's connection (natsConnection in <nats/nats.h>).
struct __natsConnection;

namespace network {

struct Message {
  std::string subject;
  std::string data;
};

struct Settings {
  std::vector<std::string> servers;  // as ParseServerList gives them
  Credentials credentials;
  std::string name;  // how the servers list this client, as "quarbel-lobby tilde"
};

// A server's connection to the NATS network, on its io_context: the one owner of the NATS
// connection and its subscriptions. It dials the servers in turn until one answers and
// reconnects for ever after a loss, so a server that starts before the network, or loses it,
// keeps running on its own meanwhile. What the library's threads deliver (messages, the link
// going down or coming up) is copied there and handed over through a channel to the
// io_context's thread, where the events run; a publish may be made from that thread too.
//
//   auto connection = network::Connection::Open(io, settings, {
//       .message = [&](network::Message m) { ... },
//       .link = [&](bool up) { ... }});
//   connection.value->Subscribe("quarbel.>");
//   connection.value->Publish("quarbel.tilde.lobby", bytes);
//
// Publishes while the link is down are kept by the library (up to its reconnect buffer) and
// sent once it is up again; past that they fail. Messages are at most once, as NATS's are.
class Connection {
 public:
  struct Events {
    std::function<void(Message)> message;  // one on a subscribed subject
    std::function<void(bool up)> link;     // the link came up (again), or went down
  };

  // Fails only for settings the library refuses; an unreachable network is no failure.
  static support::Result<std::unique_ptr<Connection>> Open(asio::io_context& io,
                                                           const Settings& settings, Events events);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Ends the subscriptions and the connection, waiting (boundedly) until the library's
  // threads are done with this object.
  ~Connection();

  support::Error Subscribe(const std::string& subject);
  support::Error Publish(const std::string& subject, std::string_view data);
  // Whether the link was up at the last event taken.
  bool up() const;
  // The library's connection, for JetStream calls made on a thread of their own (the library's
  // calls are thread-safe); valid while this lives.
  __natsConnection* nats() const;

  struct Impl;  // the library's objects and callbacks, kept in one file

 private:
  explicit Connection(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace network
