#pragma once

#include <sys/types.h>

#include <optional>

namespace e2e {

// A process's resident memory now, in KiB (VmRSS in /proc); nothing once it has gone.
std::optional<long> ResidentKib(pid_t pid);

}  // namespace e2e
