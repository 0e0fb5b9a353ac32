#include "internal/network/credentials.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/support/unique_fd.hpp"

namespace network {
namespace {

// Far more than a password or a credentials file holds.
constexpr std::size_t kMaxFileBytes = 16 * 1024;

support::Result<std::string> ReadSmallFile(const std::string& path) {
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {{}, support::Error::FromErrno(errno)};
  std::string text(kMaxFileBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, support::Error::FromErrno(errno)};
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxFileBytes) return {{}, support::Error::New("the file is too long")};
  text.resize(filled);
  return {std::move(text), {}};
}

}  // namespace

support::Result<Credentials> ReadCredentials(const std::string& path, const std::string& user) {
  support::Result<std::string> text = ReadSmallFile(path);
  if (text.error) return {{}, text.error};
  if (text.value.find("-----BEGIN NATS USER JWT-----") != std::string::npos) {
    Credentials credentials;
    credentials.creds_file = path;
    return {std::move(credentials), {}};
  }
  std::string password = text.value.substr(0, text.value.find_first_of("\r\n"));
  if (password.empty()) return {{}, support::Error::New("the file holds no password")};
  Credentials credentials;
  credentials.user = user;
  credentials.password = std::move(password);
  return {std::move(credentials), {}};
}

}  // namespace network
