#pragma once

#include <string_view>

namespace support::journal {

// Whether descriptor `fd` is the stream that systemd connected to its journal. systemd puts
// "DEVICE:INODE" of that stream in JOURNAL_STREAM (`journal_stream`, null when unset); the
// descriptor is the journal only while it is still that very file, since a redirect in a
// wrapper or a child replaces it but keeps the environment.
bool IsJournalStream(int fd, const char* journal_stream);

// IsJournalStream for standard error and this process's JOURNAL_STREAM.
bool StandardErrorIsJournal();

// The prefix by which journald reads a line's syslog priority, 0 (emergency) to 7 (debug):
// "<3>" for an error, "<4>" a warning, "<6>" information, "<7>" debug.
std::string_view PriorityPrefix(int priority);

}  // namespace support::journal
