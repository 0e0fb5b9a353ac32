/*
 * Checks the journal test against temporary files that play the part of the stream, so systemd is
 * not needed. The expected text is built from the file's own fstat result, then damaged in various
 * ways.
 */
#include "internal/support/journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace support::journal {
namespace {

std::string DeviceAndInode(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(JournalStream, IsTheDescriptorNamedByDeviceAndInode) {
  std::FILE* stream = std::tmpfile();
  // Open at the same time as the first file, so the two cannot share an inode.
  std::FILE* other = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(other, nullptr);
  const int fd = ::fileno(stream);
  const std::string named = DeviceAndInode(fd);
  const std::string device = named.substr(0, named.find(':'));

  struct Case {
    std::optional<std::string> journal_stream;  // nullopt: unset
    bool is_journal;
  };
  // The damaged rows keep as much of the right pair as they can, so a parser that overlooked the
  // flaw could still report a match. The overlong device number is there to overflow 64 bits.
  const Case cases[] = {
      {named, true},
      {std::nullopt, false},  // not started by systemd
      {"", false},
      {device + ":1", false},  // another file of the same device
      {named + "x", false},
      {named + ":1", false},
      {":" + named, false},
      {device, false},
      {"1844674407370955161600:1", false},  // no device number is this large
  };
  for (const Case& c : cases) {
    // Unset becomes a null pointer, which is a separate case from the empty string.
    const char* text = c.journal_stream ? c.journal_stream->c_str() : nullptr;
    EXPECT_EQ(IsJournalStream(fd, text), c.is_journal) << c.journal_stream.value_or("(unset)");
  }
  // Redirected elsewhere, the descriptor is no longer the journal.
  EXPECT_FALSE(IsJournalStream(::fileno(other), named.c_str()));
  std::fclose(stream);
  std::fclose(other);
}

TEST(JournalStream, PrefixesCarryTheSyslogPriority) {
  // The syslog.h constants tie each prefix to the system's own numbering.
  EXPECT_EQ(PriorityPrefix(LOG_EMERG), "<0>");
  EXPECT_EQ(PriorityPrefix(LOG_ERR), "<3>");
  EXPECT_EQ(PriorityPrefix(LOG_WARNING), "<4>");
  EXPECT_EQ(PriorityPrefix(LOG_INFO), "<6>");
  EXPECT_EQ(PriorityPrefix(LOG_DEBUG), "<7>");
}

}  // namespace
}  // namespace support::journal
