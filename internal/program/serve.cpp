/*
 * Prepares the process for many connections and runs the event loop on the calling thread until a
 * signal handler, waiting on that same loop, stops it.
 */
#include "internal/program/serve.hpp"

#include <sys/resource.h>

#include <asio/signal_set.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "internal/program/log.hpp"

namespace program {

void IgnoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    LogWarn("descriptor limit kept", {{"error", std::strerror(errno)}});
  }
}

void RunUntilStopped(asio::io_context& io) {
  // The pending wait counts as work, so run() does not return merely because nothing else is
  // queued.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const asio::error_code& error, int signal) {
    if (error) return;
    LogInfo("stopping", {{"signal", sigabbrev_np(signal)}});
    io.stop();
  });
  io.run();
}

}  // namespace program
