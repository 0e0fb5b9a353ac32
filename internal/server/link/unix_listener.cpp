/*
 * Opens a Unix stream socket at a path and accepts connections on it in a loop. Listen has to
 * succeed before Start is called: it checks the path and its folder, clears a dead socket file out
 * of the way, then binds and listens. Start keeps the callback and begins the loop, where each
 * accept handler asks for the next connection itself, at once or after a pause, so one accept at
 * most is pending.
 */
#include "internal/server/link/unix_listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/link/link_folder.hpp"
#include "internal/server/link/peer_credentials.hpp"
#include "internal/support/unique_fd.hpp"

namespace server_link {
namespace {

// After a failed accept, so the loop does not spin while the condition lasts.
constexpr std::chrono::milliseconds kAcceptPause{100};

support::Error Problem(const std::string& path, std::string_view what) {
  return support::Error::New(path + ": " + std::string(what));
}

// Whether a server still accepts on the socket file at `path`.
support::Result<bool> SomeoneListens(const std::string& path) {
  const support::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) return {false, support::Error::FromErrno(errno)};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // std::string::copy writes no terminator; the zeroed address and the byte held back provide it.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return {true, {}};
  }
  // The file is there but no socket accepts behind it, so it is stale. Other errors prove nothing
  // and are passed on, which keeps the file.
  if (errno == ECONNREFUSED) return {false, {}};
  return {false, support::Error::FromErrno(errno)};
}

// Clears the way for a new socket at `path`: only a socket file that nobody accepts on goes.
support::Error RemoveStale(const std::string& path) {
  struct stat found {};
  // lstat looks at a symlink itself, so a link to a socket counts as no socket and stays.
  if (::lstat(path.c_str(), &found) != 0) {
    return errno == ENOENT ? support::Error() : Problem(path, std::strerror(errno));
  }
  if (!S_ISSOCK(found.st_mode)) return Problem(path, "exists and is no socket; it is left alone");
  const support::Result<bool> live = SomeoneListens(path);
  if (live.error) return Problem(path, live.error.Text());
  if (live.value) return Problem(path, "another server listens on it");
  if (::unlink(path.c_str()) != 0) return Problem(path, std::strerror(errno));
  program::LogInfo("stale link socket removed", {{"path", path}});
  return {};
}

}  // namespace

UnixListener::UnixListener(asio::io_context& io) : acceptor_(io), pause_(io) {}

support::Error UnixListener::Listen(const std::string& path) {
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
    return Problem(path, "a socket path is 1 to 107 bytes long");
  }
  if (support::Error error = CheckLinkFolder(path)) return error;
  if (support::Error error = RemoveStale(path)) return error;
  asio::error_code error;
  acceptor_.open(asio::local::stream_protocol(), error);
  if (!error) {
    // The file is born 0600, not chmod-ed after a window. The umask is the process's: this
    // runs at start-up, before any other thread.
    const mode_t before = ::umask(0177);
    // bind creates the file: 0777 without the bits of 0177 leaves 0600.
    acceptor_.bind(asio::local::stream_protocol::endpoint(path), error);
    ::umask(before);
  }
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) return Problem(path, error.message());
  path_ = path;
  return {};
}

void UnixListener::Start(std::function<void(Socket)> on_peer) {
  on_peer_ = std::move(on_peer);
  program::LogInfo("link listening", {{"path", path_}});
  Accept();
}

void UnixListener::Accept() {
  acceptor_.async_accept([this](const asio::error_code& error, Socket socket) {
    // The acceptor was cancelled or closed, so the loop ends here without touching any member.
    if (error == asio::error::operation_aborted) return;
    if (error) {
      program::LogError("link accept failed", {{"error", error.message()}});
      pause_.expires_after(kAcceptPause);
      // A cancelled wait reports an error and does not restart the loop.
      pause_.async_wait([this](const asio::error_code& paused) {
        if (!paused) Accept();
      });
      return;
    }
    // A refused socket is still owned by this handler and closes when the handler returns.
    if (support::Error refused = CheckPeerIsOurs(socket.native_handle())) {
      program::LogWarn("link peer refused", {{"why", refused.Text()}});
    } else {
      on_peer_(std::move(socket));
    }
    Accept();
  });
}

}  // namespace server_link
