#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace client::testing {

// Sends what is written to `fd` (standard output or error) into a pipe until Finish, which
// puts the descriptor back and returns the bytes. Holds at most one pipe's worth (64 KiB).
class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd), saved_(::dup(fd)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read_end_ = ends[0];
    ::dup2(ends[1], fd_);
    ::close(ends[1]);
  }
  FdCapture(const FdCapture&) = delete;
  FdCapture& operator=(const FdCapture&) = delete;
  ~FdCapture() { Finish(); }

  std::string Finish() {
    std::string out;
    if (saved_ < 0) return out;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    char buf[4096];
    for (ssize_t n; (n = ::read(read_end_, buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(read_end_);
    return out;
  }

 private:
  int fd_;
  int saved_;
  int read_end_ = -1;
};

// The lines of captured standard error, each without its time prefix ("YYYY/MM/DD hh:mm:ss ")
// and line feed; a line without that prefix is kept whole, so the test sees it is wrong.
inline std::vector<std::string> LogLines(const std::string& stderr_bytes) {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = stderr_bytes.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(std::regex_replace(stderr_bytes.substr(start, end - start), stamp, "",
                                       std::regex_constants::format_first_only));
  }
  if (start < stderr_bytes.size()) lines.push_back(stderr_bytes.substr(start));
  return lines;
}

}  // namespace client::testing
