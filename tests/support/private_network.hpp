#pragma once

#include <string>

namespace e2e {

// Moves the calling process into a network namespace of its own, with the loopback interface
// up, so that servers bound to the fixed ports of 127.0.0.1 neither clash with other tests
// nor meet a real server. Falls back to a user namespace when not privileged. Call it from
// the main thread before any thread starts; children inherit the namespace.
// Returns an empty text on success, else why the namespace could not be made.
std::string EnterPrivateNetwork();

}  // namespace e2e
