/*
 * Drives TerminalGuard over a real pseudo-terminal and checks what it gives back: the attributes
 * as read from the slave, and the undo bytes as they arrive at the master. The fixture records the
 * cooked attributes before a test changes them, and each test builds a guard from that copy. The
 * guard then ends by leaving its scope, by the fatal hook or by a signal in a forked child.
 */
#include "internal/support/terminal_guard.hpp"

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal/support/fatal.hpp"
#include "internal/support/unique_fd.hpp"

namespace support {
namespace {

constexpr std::string_view kShowCursor = "\x1b[?25h";

// A terminal whose far end the test reads, cooked as a shell leaves it.
class TerminalGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    master_ = UniqueFd(master);
    slave_ = UniqueFd(slave);
    cooked_ = Attributes();
  }

  termios Attributes() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave_.get(), &t), 0) << std::strerror(errno);
    return t;
  }

  // Compares the three flag words in which cfmakeraw clears the echo, line editing and translation
  // bits; c_cflag and c_cc are left out.
  bool Cooked() const {
    const termios now = Attributes();
    return now.c_lflag == cooked_.c_lflag && now.c_iflag == cooked_.c_iflag &&
           now.c_oflag == cooked_.c_oflag;
  }

  // Starts from cooked_, not from the current attributes, so a second call gives the same raw
  // mode. A failed ASSERT leaves only this helper, not the test that called it.
  void MakeRaw() const {
    termios raw = cooked_;
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave_.get(), TCSANOW, &raw), 0) << std::strerror(errno);
  }

  // What reached the far end until it stays quiet for 100 ms.
  std::string Drain() const {
    std::string out;
    pollfd p{master_.get(), POLLIN, 0};
    char buf[256];
    // The 100 ms start again with each chunk; a timeout makes poll return 0 and ends the loop.
    while (::poll(&p, 1, 100) == 1) {
      const ssize_t n = ::read(master_.get(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  UniqueFd master_;
  UniqueFd slave_;
  termios cooked_{};
};

TEST_F(TerminalGuardTest, ItsEndSetsTheAttributesBackAndLeavesTheUndoToItsOwner) {
  {
    TerminalGuard guard(slave_.get(), cooked_);
    guard.Undo(kShowCursor);
    MakeRaw();
    ASSERT_FALSE(Cooked());
  }
  EXPECT_TRUE(Cooked());
  EXPECT_EQ(Drain(), "");
}

TEST_F(TerminalGuardTest, AFatalStopUndoesOnceThenTheAttributes) {
  TerminalGuard guard(slave_.get(), cooked_);
  guard.Undo(kShowCursor);
  guard.Undo("\x1b[?1049l");
  MakeRaw();
  RunFatalHook();
  EXPECT_TRUE(Cooked());
  // Raw once more, so that a second restore by the hook would show.
  MakeRaw();
  RunFatalHook();  // the first way out disarmed it
  EXPECT_FALSE(Cooked());
  EXPECT_EQ(Drain(), "\x1b[?25h\x1b[?1049l");
}

TEST_F(TerminalGuardTest, UndoBeyondItsRoomIsNotKept) {
  TerminalGuard guard(slave_.get(), cooked_);
  guard.Undo(kShowCursor);
  // Alone this is exactly kMaxUndo bytes; after the six of kShowCursor it no longer fits, and it
  // must be dropped whole, not cut.
  guard.Undo(std::string(TerminalGuard::kMaxUndo, 'x'));
  RunFatalHook();
  EXPECT_EQ(Drain(), kShowCursor);
}

extern "C" void Ignore(int) {}

TEST_F(TerminalGuardTest, ItsEndPutsBackTheHandlersThatWereThere) {
  struct sigaction mine {};
  mine.sa_handler = Ignore;
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, &mine, &before), 0);
  { TerminalGuard guard(slave_.get(), cooked_); }
  struct sigaction after {};
  // One call puts the test's own starting handler back and reports what the guard left.
  ASSERT_EQ(::sigaction(SIGHUP, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, &Ignore);
}

// Each signal, in a child of its own: the terminal is given back, and the signal still ends
// the process.
TEST_F(TerminalGuardTest, TerminationSignalsGiveTheTerminalBackAndStillEndTheProcess) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      const rlimit no_core{0, 0};  // SIGQUIT would leave a core file behind
      ::setrlimit(RLIMIT_CORE, &no_core);
      TerminalGuard guard(slave_.get(), cooked_);
      guard.Undo(kShowCursor);
      MakeRaw();
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Had raise returned, the child would have reached _exit(0) and WIFSIGNALED would be false.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(Cooked());
    EXPECT_EQ(Drain(), kShowCursor);
  }
}

}  // namespace
}  // namespace support
