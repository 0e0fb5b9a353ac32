/*
 * Splits the address at its last colon, resolves the host and tries each address found, in order,
 * until one connects. The first connected socket is handed to the caller; if none connects, the
 * error names the address dialled and the reason for the last failure.
 */
#include "internal/support/tcp.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace support::tcp {

Result<UniqueFd> Dial(std::string_view host_port) {
  const std::size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return {{}, Error::New("missing port in address")};
  std::string host(host_port.substr(0, colon));
  const std::string port(host_port.substr(colon + 1));
  // "[::1]:80" splits into "[::1]" and "80"; getaddrinfo takes an IPv6 host only without its
  // brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be digits: a service name such as "http" fails the lookup.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return {{}, Error::New(std::string("lookup failed: ") + ::gai_strerror(rc))};
  }
  // Reported only if the loop has no address to try; each failed attempt replaces it.
  Error last = Error::New("no address to dial");
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (!fd) {
      last = Error::FromErrno(errno);
      continue;
    }
    int rc;
    do {
      rc = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      last = Error::FromErrno(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::freeaddrinfo(found);
    return {std::move(fd), {}};
  }
  ::freeaddrinfo(found);
  return {{}, Error::New("dial tcp " + std::string(host_port) + ": " + last.Text())};
}

}  // namespace support::tcp
