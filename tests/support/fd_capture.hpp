#pragma once

// Descriptor redirection for unit tests: what a function writes to standard output or error,
// kept as bytes or as the separate writes it made.
//
//   test_support::FdCapture out(STDOUT_FILENO);
//   Println("a", "b");
//   EXPECT_EQ(out.Finish(), "a b\n");
//
// While a redirection stands, gtest's own messages would land in it too: gather results inside
// the scope and assert after Finish.

#include <string>
#include <vector>

#include "internal/support/unique_fd.hpp"

namespace test_support {

// Points descriptor `target` at `source` (not owned) until Restore or the end of the scope.
// Standard output's stdio buffer is flushed first, so nothing printed before lands there.
class Redirect {
 public:
  Redirect(int target, int source);
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  ~Redirect() { Restore(); }

  void Restore();

 private:
  int target_;
  support::UniqueFd saved_;
};

// Keeps what is written to `fd` until Finish, which puts the descriptor back. kBytes keeps the
// bytes in an in-memory file, which never fills; kWrites puts a datagram socket in its place,
// which keeps the boundary of every write (up to its buffer, some 200 KiB).
class FdCapture {
 public:
  enum class Keep { kBytes, kWrites };

  explicit FdCapture(int fd, Keep keep = Keep::kBytes);

  // Everything written; the second call returns nothing.
  std::string Finish();
  // Each write apart (kWrites); with kBytes, all the bytes as one.
  std::vector<std::string> FinishWrites();

 private:
  struct Ends {
    support::UniqueFd reader, writer;
  };
  static Ends Open(Keep keep);

  Keep keep_;
  Ends ends_;
  Redirect redirect_;
};

// What `fn` writes to `fd`, as bytes.
template <class F>
std::string Captured(int fd, F&& fn) {
  FdCapture capture(fd);
  fn();
  return capture.Finish();
}

// The lines of captured standard error from the client's debug log, each without its time
// prefix ("YYYY/MM/DD hh:mm:ss ") and line feed; a line without that prefix is kept whole, so
// the test sees it is wrong.
std::vector<std::string> LogLines(const std::string& stderr_bytes);

}  // namespace test_support
