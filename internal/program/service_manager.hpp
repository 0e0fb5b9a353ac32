#pragma once

namespace program {

// Tells the service manager that started this process, when there is one (systemd names its
// socket in NOTIFY_SOCKET), that the program now serves: a unit of Type=notify counts as
// started only then, so units ordered after it find its sockets. Without one it does nothing;
// a message that cannot be sent is logged as a warning.
void TellServiceManagerReady();

}  // namespace program
