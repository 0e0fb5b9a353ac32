/*
 * Sends READY=1 with sd_notify, whose negative result is an errno value; zero, meaning no socket
 * is named, passes silently.
 */
#include "internal/program/service_manager.hpp"

#include <systemd/sd-daemon.h>

#include <cstring>

#include "internal/program/log.hpp"

namespace program {

void TellServiceManagerReady() {
  const int sent = sd_notify(0, "READY=1");
  if (sent < 0) LogWarn("service manager not told of readiness", {{"error", std::strerror(-sent)}});
}

}  // namespace program
