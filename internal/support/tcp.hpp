#pragma once

#include <string_view>

#include "internal/support/error.hpp"
#include "internal/support/unique_fd.hpp"

namespace support::tcp {

// Connects a blocking TCP stream to "a.b.c.d:port" (or "[v6]:port"), Nagle off so each small
// record leaves at once.
Result<UniqueFd> Dial(std::string_view host_port);

}  // namespace support::tcp
