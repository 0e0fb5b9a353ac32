#pragma once

#include <asio/io_context.hpp>

namespace program {

// Every peer holds a descriptor, and the usual soft limit of 1024 would cap a server near
// a thousand: takes the hard limit. Best effort; a refusal is logged as a warning.
void RaiseDescriptorLimit();

// Runs `io` until SIGINT or SIGTERM, then logs "stopping" with the signal and returns.
void RunUntilStopped(asio::io_context& io);

}  // namespace program
