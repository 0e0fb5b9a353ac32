#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/unique_fd.hpp"
#include "tests/support/capture.hpp"

namespace e2e {

// How a child ended: exited with `code`, or killed by `signal`.
struct ExitStatus {
  int code = -1;
  int signal = 0;

  static ExitStatus Exited(int code) { return {code, 0}; }
  static ExitStatus Signaled(int signal) { return {-1, signal}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ExitStatus& s);
};

struct PtyOptions {
  // argv[0] is the binary's path; the environment is inherited.
  std::vector<std::string> argv{};
  // The terminal starts as a shell leaves it: echo on, "\n" shown as "\r\n". Clear these to
  // see exactly the bytes the program writes.
  bool echo = true;
  bool map_newlines = true;
  // Standard error to its own pipe (read with ReadStderrUntil/Stderr) instead of the pty, so
  // the pty shows standard output alone.
  bool stderr_to_pipe = false;
  // When set, standard output or error goes to this file (e.g. /dev/null) instead of the pty.
  std::string stdout_path{};
  std::string stderr_path{};
};

// A child process on a pseudo-terminal. Every wait is bounded; on a timeout the call records
// a test failure that shows what was seen, and returns what it has.
class PtyProcess {
 public:
  explicit PtyProcess(const PtyOptions& options);
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  ~PtyProcess();  // kills and reaps the child if it still runs

  pid_t pid() const { return pid_; }
  int master() const { return master_.get(); }

  // Types `bytes` on the terminal.
  void Write(std::string_view bytes);

  // Terminal output through the first `text` not yet consumed; the rest stays for the next read.
  std::string ReadUntil(std::string_view text, std::chrono::milliseconds timeout = kWait);
  // All terminal output so far, consumed or not.
  const std::string& Output();

  std::string ReadStderrUntil(std::string_view text, std::chrono::milliseconds timeout = kWait);
  const std::string& Stderr();

  // Waits for the child to end, reading its output meanwhile (so it never blocks on a full
  // pty), then reads what is left. nullopt on a timeout.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds timeout = kWait);
  // What the child used over its life (peak memory, CPU), once Wait has seen it end.
  const rusage& Usage() const { return usage_; }

  // The terminal's attributes as the program sees them (tcgetattr on the master).
  termios Termios() const;

  void Kill(int signal = SIGKILL);

 private:
  std::string ReadUntilIn(Capture& capture, std::string_view what, std::string_view text,
                          std::chrono::milliseconds timeout);
  void DrainNow();

  support::UniqueFd master_;
  support::UniqueFd stderr_;
  Capture output_;
  Capture errors_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  rusage usage_{};
};

// Which terminal attributes differ (" c_iflag c_lflag" ...), empty when none.
std::string TermiosDifferences(const termios& a, const termios& b);

}  // namespace e2e
