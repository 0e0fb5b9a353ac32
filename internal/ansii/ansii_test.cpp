/*
 * Exercises raw mode on real pseudo-terminals instead of a mock. The tests open a pair, put its
 * slave end in place of a standard stream for the length of a block, call MakeTermRaw there, and
 * judge the outcome by the slave's attributes and flags or by the bytes that reach the other end.
 * Results are kept in variables declared before the block, so that nearly all checks run after it,
 * when a failure text no longer goes to the terminal under test.
 */
#include "internal/ansii/ansii.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/support/unique_fd.hpp"
#include "tests/support/fd_capture.hpp"

namespace ansii {
namespace {

using support::UniqueFd;

// Linux values of the masks raw mode clears, written out independently of the implementation.
constexpr tcflag_t kRawClearedInput = 0x5EB;
constexpr tcflag_t kRawClearedOutput = 0x1;
// IEXTEN 0x8000, ECHONL 0x40, ECHO 0x8, ICANON 0x2 and ISIG 0x1 add up to 0x804B.
constexpr tcflag_t kRawClearedLocal = 0x804B;
// PARENB 0x100 plus the two size bits of CSIZE, 0x30. CS8 is both size bits set, so they are
// cleared here and set again through kCs8.
constexpr tcflag_t kRawClearedControl = 0x130;
constexpr tcflag_t kCs8 = 0x30;

// Owns both ends, so the pair stays open until the test that holds it returns.
struct Pty {
  UniqueFd master;
  UniqueFd slave;
};

Pty OpenPty() {
  int master = -1;
  int slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  return {UniqueFd(master), UniqueFd(slave)};
}

termios Attributes(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0) << std::strerror(errno);
  return t;
}

// Compares padding too, so it suits two records that both came from Attributes; a record that was
// copied goes through ExpectSameFields.
bool SameBits(const termios& a, const termios& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field of the record; unlike SameBits it ignores padding, which a copy need not keep.
void ExpectSameFields(const termios& got, const termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(got.c_line, want.c_line);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(got.c_cc[i], want.c_cc[i]) << "c_cc[" << i << "]";
  EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
  EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
}

using test_support::Redirect;

// Everything the terminal delivers on `fd` until it stays quiet for 100 ms.
std::string Drain(int fd) {
  std::string out;
  pollfd p{fd, POLLIN, 0};
  char buf[256];
  while (poll(&p, 1, 100) == 1) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // poll also returns 1 on a hangup or an error; without this exit the loop would spin on a read
    // that fails.
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

void Write(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A cooked terminal with every flag that raw mode clears set, and others it must keep.
termios CookedWithEverythingRawClears(int fd) {
  termios t = Attributes(fd);
  t.c_iflag |= kRawClearedInput | IXANY | IMAXBEL | IUTF8;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= kRawClearedLocal | ECHOE | ECHOK | ECHOCTL | TOSTOP;
  // Values other than the 1 and 0 of raw mode, so that leaving them untouched shows up as a
  // failure.
  t.c_cc[VMIN] = 5;
  t.c_cc[VTIME] = 3;
  t.c_cc[VINTR] = 0x07;
  EXPECT_EQ(tcsetattr(fd, TCSANOW, &t), 0) << std::strerror(errno);
  // Read back because tcsetattr succeeds even if only some of the changes were taken; callers need
  // what the terminal really holds.
  return Attributes(fd);
}

TEST(TermRaw, ChangesExactlyTheRawFlagsAndRestoresEveryBit) {
  Pty pty = OpenPty();
  const termios before = CookedWithEverythingRawClears(pty.slave.get());
  ASSERT_EQ(before.c_iflag & kRawClearedInput, kRawClearedInput);
  ASSERT_EQ(before.c_lflag & kRawClearedLocal, kRawClearedLocal);
  // A pty always reports CS8 without parity, so only the check of the result covers c_cflag.

  support::Result<TermState> saved;
  termios raw{};
  support::Error restore_error;
  {
    Redirect out(STDOUT_FILENO, pty.slave.get());
    saved = MakeTermRaw();
    // Has to be read between the two calls, as RestoreTerm wipes out what is being checked.
    raw = Attributes(pty.slave.get());
    restore_error = RestoreTerm(saved.value);
  }
  ASSERT_FALSE(saved.error) << saved.error.Text();
  ASSERT_FALSE(restore_error) << restore_error.Text();
  ExpectSameFields(saved.value.attributes, before);

  // Built from the earlier attributes, so a flag that raw mode should leave alone, such as IXANY
  // or TOSTOP, fails the comparison if it changes.
  termios want = before;
  want.c_iflag &= ~kRawClearedInput;
  want.c_oflag &= ~kRawClearedOutput;
  want.c_lflag &= ~kRawClearedLocal;
  want.c_cflag = (want.c_cflag & ~kRawClearedControl) | kCs8;
  want.c_cc[VMIN] = 1;
  want.c_cc[VTIME] = 0;
  ExpectSameFields(raw, want);

  EXPECT_TRUE(SameBits(Attributes(pty.slave.get()), before));
}

TEST(TermRaw, ClearsNonBlockingMode) {
  Pty pty = OpenPty();
  const int flags = fcntl(pty.slave.get(), F_GETFL);
  // O_NONBLOCK belongs to the open file, not to one descriptor number, so setting and reading it
  // through the slave shows what happens through standard output.
  ASSERT_EQ(fcntl(pty.slave.get(), F_SETFL, flags | O_NONBLOCK), 0);

  support::Result<TermState> saved;
  int raw_flags = 0;
  {
    Redirect out(STDOUT_FILENO, pty.slave.get());
    saved = MakeTermRaw();
    raw_flags = fcntl(pty.slave.get(), F_GETFL);
    EXPECT_FALSE(RestoreTerm(saved.value));
  }
  ASSERT_FALSE(saved.error) << saved.error.Text();
  EXPECT_EQ(raw_flags & O_NONBLOCK, 0);
}

TEST(TermRaw, PassesBytesThroughUnchanged) {
  Pty pty = OpenPty();
  CookedWithEverythingRawClears(pty.slave.get());
  Write(pty.slave.get(), "a\n");
  // Cooked output shows the translation raw mode must stop.
  ASSERT_EQ(Drain(pty.master.get()), "a\r\n");

  support::Result<TermState> saved;
  {
    Redirect out(STDOUT_FILENO, pty.slave.get());
    saved = MakeTermRaw();
  }
  ASSERT_FALSE(saved.error) << saved.error.Text();
  // The redirect is over, but the attributes belong to the terminal, so the slave is still raw.
  Write(pty.slave.get(), "b\n");
  EXPECT_EQ(Drain(pty.master.get()), "b\n");

  // Ctrl-C arrives as a byte, at once, without echo.
  Write(pty.master.get(), "\x03");
  char key = 0;
  // Returns with a single byte because VMIN is 1; with ICANON still on it would wait for a whole
  // line.
  EXPECT_EQ(read(pty.slave.get(), &key, 1), 1);
  EXPECT_EQ(key, '\x03');
  EXPECT_EQ(Drain(pty.master.get()), "");
}

TEST(TermRaw, StdoutNotATerminalFailsWithEnottyAndChangesNothing) {
  Pty pty = OpenPty();
  const termios before = Attributes(pty.slave.get());

  support::Result<TermState> saved;
  std::string written;
  {
    // Standard input is a terminal here while standard output is not, which shows that MakeTermRaw
    // does not fall back to another stream.
    Redirect in(STDIN_FILENO, pty.slave.get());
    test_support::FdCapture out(STDOUT_FILENO);
    saved = MakeTermRaw();
    written = out.Finish();
  }
  EXPECT_EQ(saved.error.Errno(), ENOTTY);
  EXPECT_TRUE(SameBits(Attributes(pty.slave.get()), before));
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace ansii
