// Floor for the lobby fan-out benchmark: only the system calls of a fan-out. Accepts the
// given number of connections on the given port; then, for each message read from any of
// them, writes the same bytes to every connection in a loop, blocking writes, nothing else.
//
//   lobby_fanout_floor PORT CLIENTS
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lobby_fanout_floor PORT CLIENTS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int clients = std::atoi(argv[2]);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4096) != 0) {
    std::perror("lobby_fanout_floor: listen");
    return 2;
  }
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> conns;
  while (static_cast<int>(conns.size()) < clients) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
    conns.push_back(fd);
  }
  std::array<char, 4096> buffer;
  std::array<epoll_event, 64> ready;
  for (;;) {
    const int n = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), -1);
    for (int i = 0; i < n; ++i) {
      const ssize_t got = read(ready[i].data.fd, buffer.data(), buffer.size());
      if (got <= 0) return 0;  // the driver has gone
      for (const int fd : conns) send(fd, buffer.data(), static_cast<size_t>(got), MSG_NOSIGNAL);
    }
  }
}
