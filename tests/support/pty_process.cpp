/*
 * Runs a program on a pseudo-terminal and keeps the master side, through which tests type and
 * read. The constructor forks; the child redirects its streams and execs, while the parent makes
 * its descriptors non-blocking and hands them to Captures. Reads and waits pump both Captures
 * together, so that a child filling one stream is not stuck while a test watches the other.
 * status_ is set once the child has been reaped, and from then on no signal is sent to its pid.
 */
#include "tests/support/pty_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace e2e {
namespace {

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// In the child: `fd` to the file at `path`, unless the path is empty.
void RedirectToFile(const std::string& path, int fd) {
  if (path.empty()) return;
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // dup2 leaves close-on-exec off in the copy, so the program keeps `fd` while the descriptor from
  // open goes away at exec.
  if (file < 0 || ::dup2(file, fd) < 0) ::_exit(126);
}

[[noreturn]] void ExecChild(const PtyOptions& options, int stderr_pipe) {
  // The pipe is placed first, so a stderr_path, when also given, replaces it.
  if (stderr_pipe >= 0) ::dup2(stderr_pipe, STDERR_FILENO);
  RedirectToFile(options.stdout_path, STDOUT_FILENO);
  RedirectToFile(options.stderr_path, STDERR_FILENO);
  // The test process may ignore or block signals; the program must start as from a shell.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);

  std::vector<char*> argv;
  // The pointers refer to the strings in options, which stay alive until exec replaces the process
  // image.
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  // Reached only if execv failed. The reason goes to standard error and the exit code is 127,
  // which shells use for a command not found.
  const char* why = std::strerror(errno);
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, why, std::strlen(why));
  ::_exit(127);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
  if (s.signal != 0) return os << "killed by signal " << s.signal;
  return os << "exit status " << s.code;
}

PtyProcess::PtyProcess(const PtyOptions& options) {
  termios tio{};
  // Start from the kernel's defaults for a fresh pty, then apply the options.
  {
    // This pty is opened only to read its attributes; forkpty makes the one the child uses.
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
      ::tcgetattr(s, &tio);
      ::close(m);
      ::close(s);
    }
  }
  if (!options.echo) tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  if (!options.map_newlines) tio.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  winsize size{24, 80, 0, 0};

  int pipe_fds[2] = {-1, -1};
  if (options.stderr_to_pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, &tio, &size);
  // ExecChild does not return, so everything below runs in the parent alone.
  if (pid == 0) ExecChild(options, pipe_fds[1]);
  // While the parent held a write end, the pipe would never report end of file, even after the
  // child had gone.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  stderr_.reset(pipe_fds[0]);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return;
  }
  // Set only after a successful fork. Until then it is -1, which the destructor, Wait and Kill
  // test for, because kill with -1 would signal every process the caller may signal.
  pid_ = pid;
  master_.reset(master);
  SetNonBlocking(master);
  output_ = Capture(master);
  if (stderr_) {
    SetNonBlocking(stderr_.get());
    errors_ = Capture(stderr_.get());
  }
}

PtyProcess::~PtyProcess() {
  // With status_ set the child is already reaped, and its pid may belong to another process by
  // now.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void PtyProcess::Write(std::string_view bytes) {
  // One deadline covers the whole text, however many partial writes it takes.
  const auto deadline = Clock::now() + kWait;
  while (!bytes.empty()) {
    ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "terminal input not taken: " << Printable(bytes);
        return;
      }
      DrainNow();  // a program blocked on its output may be what keeps input from moving
      pollfd p{master_.get(), POLLOUT, 0};
      ::poll(&p, 1, 10);
    } else {
      ADD_FAILURE() << "write to pty: " << std::strerror(errno);
      return;
    }
  }
}

std::string PtyProcess::ReadUntilIn(Capture& capture, std::string_view what, std::string_view text,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Buffered output is searched before any waiting. With "ab> cd" unread and "> " awaited, this
    // returns "ab> " and leaves "cd" for the next read.
    if (auto found = capture.TakeThrough(text)) return *found;
    if (capture.ended() || !Pump({&output_, &errors_}, deadline)) break;
  }
  ADD_FAILURE() << "waited for \"" << Printable(text) << "\" on " << what << "; "
                << (capture.ended() ? "stream ended" : "timed out") << ", unread: \""
                << Printable(capture.unconsumed()) << "\"";
  // After a failure the unread rest is returned and consumed, so a later read does not see it
  // again.
  return capture.TakeAll();
}

std::string PtyProcess::ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
  return ReadUntilIn(output_, "the terminal", text, timeout);
}

std::string PtyProcess::ReadStderrUntil(std::string_view text, std::chrono::milliseconds timeout) {
  return ReadUntilIn(errors_, "standard error", text, timeout);
}

void PtyProcess::DrainNow() {
  if (output_.fd() >= 0) output_.ReadAvailable();
  if (errors_.fd() >= 0) errors_.ReadAvailable();
}

const std::string& PtyProcess::Output() {
  DrainNow();
  return output_.all();
}

const std::string& PtyProcess::Stderr() {
  DrainNow();
  return errors_.all();
}

std::optional<ExitStatus> PtyProcess::Wait(std::chrono::milliseconds timeout) {
  // A repeated call gives the remembered status. If the fork failed it gives nullopt at once, with
  // no further failure recorded.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int raw = 0;
    // WNOHANG gives 0 while the child runs. The call that reaps it also fills usage_, so the
    // figures are valid only from then on.
    pid_t r = ::wait4(pid_, &raw, WNOHANG, &usage_);
    if (r == pid_) {
      status_ = WIFSIGNALED(raw) ? ExitStatus::Signaled(WTERMSIG(raw))
                                 : ExitStatus::Exited(WEXITSTATUS(raw));
      // The child may have written just before it ended; this picks up what is still buffered in
      // the terminal or the pipe.
      DrainNow();
      return status_;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "process " << pid_ << " still running after " << timeout.count()
                    << " ms; terminal: \"" << Printable(Output()) << "\"; stderr: \""
                    << Printable(Stderr()) << "\"";
      return std::nullopt;
    }
    // Read output while waiting, a short slice at a time so the exit is seen promptly.
    if (!Pump({&output_, &errors_},
              std::min(deadline, Clock::now() + std::chrono::milliseconds(5)))) {
      // Keeps the loop from spinning should Pump come back without waiting out its slice.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

termios PtyProcess::Termios() const {
  termios tio{};
  if (::tcgetattr(master_.get(), &tio) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return tio;
}

void PtyProcess::Kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::string TermiosDifferences(const termios& a, const termios& b) {
  std::string out;
  if (a.c_iflag != b.c_iflag) out += " c_iflag";
  if (a.c_oflag != b.c_oflag) out += " c_oflag";
  if (a.c_cflag != b.c_cflag) out += " c_cflag";
  if (a.c_lflag != b.c_lflag) out += " c_lflag";
  if (a.c_line != b.c_line) out += " c_line";
  if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0) out += " c_cc";
  // The whole struct is compared last, so a difference outside the fields above is named only when
  // none of them differs.
  if (std::memcmp(&a, &b, sizeof a) != 0 && out.empty()) out = " speeds";
  return out;
}

}  // namespace e2e
