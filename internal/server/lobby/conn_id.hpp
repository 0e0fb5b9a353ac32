#pragma once

#include <cstdint>

namespace lobby_server {

// Identifies one connection for as long as the server runs; never reused.
using ConnId = std::uint64_t;

}  // namespace lobby_server
