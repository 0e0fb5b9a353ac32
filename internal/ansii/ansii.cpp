#include "internal/ansii/ansii.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ansii {
namespace {

// Raw mode needs blocking reads and writes; the change outlives the game.
void MakeBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// What cfmakeraw does, spelled out so every changed bit is visible here.
void ApplyRawMode(termios& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
  t.c_cc[VTIME] = 0;  // and waits for it without a timer
}

}  // namespace

support::Result<TermState> MakeTermRaw() {
  const int fd = STDOUT_FILENO;
  MakeBlocking(fd);
  TermState saved;
  if (tcgetattr(fd, &saved.attributes) != 0) return {{}, support::Error::FromErrno(errno)};
  termios raw = saved.attributes;
  ApplyRawMode(raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return {{}, support::Error::FromErrno(errno)};
  return {saved, {}};
}

support::Error RestoreTerm(const TermState& prev) {
  const int fd = STDOUT_FILENO;
  MakeBlocking(fd);
  if (tcsetattr(fd, TCSANOW, &prev.attributes) != 0) return support::Error::FromErrno(errno);
  return {};
}

}  // namespace ansii
