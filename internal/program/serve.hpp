#pragma once

#include <asio/io_context.hpp>

#include "internal/program/host_port.hpp"
#include "internal/program/log.hpp"
#include "internal/program/service_manager.hpp"
#include "internal/support/error.hpp"

namespace program {

// What a server's main does once its flags are read: sets the process up for many peers,
// listens on `at`, starts `server`, tells a service manager that it serves, and runs `io`
// until SIGINT or SIGTERM. Returns the exit status: 0, or 1 when it cannot listen (logged).
// `Server` has `support::Error Listen(const HostPort&)` and `void Start()`.
template <class Server>
int Serve(asio::io_context& io, Server& server, const HostPort& at);

// A write to a vanished peer is an error, never SIGPIPE.
void IgnoreBrokenPipes();

// Every peer holds a descriptor, and the usual soft limit of 1024 would cap a server near
// a thousand: takes the hard limit. Best effort; a refusal is logged as a warning.
void RaiseDescriptorLimit();

// Runs `io` until SIGINT or SIGTERM, then logs "stopping" with the signal and returns.
void RunUntilStopped(asio::io_context& io);

template <class Server>
int Serve(asio::io_context& io, Server& server, const HostPort& at) {
  IgnoreBrokenPipes();
  RaiseDescriptorLimit();
  if (const support::Error error = server.Listen(at)) {
    LogError("cannot listen", {{"address", at.Text()}, {"error", error.Text()}});
    return 1;
  }
  server.Start();
  TellServiceManagerReady();
  RunUntilStopped(io);
  return 0;
}

}  // namespace program
