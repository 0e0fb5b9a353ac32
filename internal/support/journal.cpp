/*
 * Recognizes the journal by comparing the device and inode of an open descriptor with the pair
 * given as text, and supplies the priority prefix for a line. Text that does not parse to its very
 * end counts as "not the journal".
 */
#include "internal/support/journal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <charconv>
#include <cstdlib>

namespace support::journal {
namespace {

// One decimal number from `text`, advancing it past the digits.
bool TakeNumber(std::string_view& text, unsigned long long& number) {
  // from_chars skips no spaces, takes no sign for an unsigned number and reports overflow in ec,
  // so all of these are refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

bool IsJournalStream(int fd, const char* journal_stream) {
  if (journal_stream == nullptr) return false;
  std::string_view text = journal_stream;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (!TakeNumber(text, device) || !text.starts_with(':')) return false;
  text.remove_prefix(1);
  // For "8:1234" the text is now empty; "8:1234x" leaves "x" and fails.
  if (!TakeNumber(text, inode) || !text.empty()) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  // Both must match, as an inode number is unique only within its device.
  return status.st_dev == device && status.st_ino == inode;
}

bool StandardErrorIsJournal() {
  return IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
}

std::string_view PriorityPrefix(int priority) {
  static constexpr std::array<std::string_view, 8> kPrefixes = {"<0>", "<1>", "<2>", "<3>",
                                                                "<4>", "<5>", "<6>", "<7>"};
  assert(priority >= 0 && priority < static_cast<int>(kPrefixes.size()));
  return kPrefixes[static_cast<std::size_t>(priority)];
}

}  // namespace support::journal
