#pragma once

#include <string>

#include "internal/support/error.hpp"

namespace server_link {

// Whether the process at the other end of the Unix socket `fd` runs as this process's own
// user (the kernel's SO_PEERCRED): only that user may speak on the link. On a refusal or a
// failure, the error says who the peer is or why it cannot be known.
support::Error CheckPeerIsOurs(int fd);

}  // namespace server_link
