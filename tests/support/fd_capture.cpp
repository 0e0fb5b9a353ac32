/*
 * Puts a capture target in place of a descriptor and later returns what was written to it.
 * FdCapture opens a memory file or a socket pair, Redirect swaps it in with dup2, and finishing
 * first restores the descriptor and then drains the reading end.
 */
#include "tests/support/fd_capture.hpp"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

namespace test_support {

Redirect::Redirect(int target, int source) : target_(target), saved_(::dup(target)) {
  std::fflush(stdout);
  ::dup2(source, target);
}

void Redirect::Restore() {
  // An empty saved_ means the target is already back, so the destructor does nothing after an
  // explicit Restore.
  if (!saved_) return;
  // Text still in stdio's buffer was printed during the redirection and has to leave before the
  // target changes back.
  std::fflush(stdout);
  ::dup2(saved_.get(), target_);
  saved_.reset();
}

FdCapture::Ends FdCapture::Open(Keep keep) {
  if (keep == Keep::kBytes) {
    support::UniqueFd file(::memfd_create("captured", MFD_CLOEXEC));
    support::UniqueFd same(::dup(file.get()));
    return {std::move(file), std::move(same)};
  }
  int pair[2] = {-1, -1};
  ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
  return {support::UniqueFd(pair[0]), support::UniqueFd(pair[1])};
}

// The members are initialised in the order of their declaration, so ends_ is open before redirect_
// points the descriptor at its writer.
FdCapture::FdCapture(int fd, Keep keep)
    : keep_(keep), ends_(Open(keep)), redirect_(fd, ends_.writer.get()) {}

std::string FdCapture::Finish() {
  std::string all;
  for (const std::string& write : FinishWrites()) all += write;
  return all;
}

std::vector<std::string> FdCapture::FinishWrites() {
  redirect_.Restore();
  ends_.writer.reset();  // with the target put back, the reader sees the end
  std::vector<std::string> writes;
  if (!ends_.reader) return writes;
  if (keep_ == Keep::kBytes) {
    // The duplicate shares its file offset with the writer, so the size comes from seeking to the
    // end and the bytes are then read from position 0.
    std::string bytes(static_cast<std::size_t>(::lseek(ends_.reader.get(), 0, SEEK_END)), '\0');
    if (::pread(ends_.reader.get(), bytes.data(), bytes.size(), 0) ==
            static_cast<ssize_t>(bytes.size()) &&
        !bytes.empty()) {
      writes.push_back(std::move(bytes));
    }
  } else {
    char buf[64 * 1024];
    for (ssize_t n; (n = ::recv(ends_.reader.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      writes.emplace_back(buf, static_cast<std::size_t>(n));
    }
  }
  ends_.reader.reset();
  return writes;
}

std::vector<std::string> LogLines(const std::string& stderr_bytes) {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = stderr_bytes.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(std::regex_replace(stderr_bytes.substr(start, end - start), stamp, "",
                                       std::regex_constants::format_first_only));
  }
  // Text after the last line feed becomes a line of its own, with any time prefix left on.
  if (start < stderr_bytes.size()) lines.push_back(stderr_bytes.substr(start));
  return lines;
}

}  // namespace test_support
