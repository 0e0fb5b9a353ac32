/*
 * Turns log entries into logfmt lines and writes them to standard error. The level helpers build a
 * LogEntry and pass it to Log, which picks one of two layouts: a journal priority prefix before
 * FormatEntry, or FormatLine with its own timestamp. Both layouts go through AppendPair, so the
 * quoting rule sits in one place. The only state shared between callers is the level threshold and
 * the journal check made once.
 */
#include "internal/program/log.hpp"

#include <syslog.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <ctime>

#include "internal/support/io.hpp"
#include "internal/support/journal.hpp"
#include "internal/support/quote.hpp"

namespace program {
namespace {

// LevelName, ParseLogLevel and Log convert between a LogLevel and an index, so both tables must
// follow the order of the enumerators, counted from 0.
constexpr std::array<std::string_view, 4> kLevelNames = {"debug", "info", "warn", "error"};
// The journal's priority of each level, in the same order.
constexpr std::array<int, 4> kJournalPriorities = {LOG_DEBUG, LOG_INFO, LOG_WARNING, LOG_ERR};

// Relaxed order is enough: the level is a lone value, and no other data is published through it.
std::atomic<LogLevel> threshold{LogLevel::kInfo};

void AppendPair(std::string& line, std::string_view key, std::string_view value) {
  if (!line.empty()) line += ' ';
  line += key;
  line += '=';
  if (support::NeedsQuoting(value)) {
    support::AppendQuoted(line, value);
  } else {
    line += value;
  }
}

// RFC 3339 in UTC with milliseconds: "2025-03-01T12:00:00.123Z".
std::string Rfc3339(std::chrono::system_clock::time_point time) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime returns the length without the terminator, so the fraction overwrites that
  // terminator. For 1740830400123 ms the seconds part is 1740830400 and the remainder 123 gives
  // ".123Z".
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis % 1000));
  return text;
}

void LogAt(LogLevel level, std::string_view msg, std::initializer_list<LogField> fields) {
  // Checked before the entry is built, so a dropped line costs no string or field copies. Log
  // checks again for those who call it directly.
  if (Logs(level)) Log({level, std::string(msg), fields});
}

}  // namespace

std::string_view LevelName(LogLevel level) {
  return kLevelNames[static_cast<std::size_t>(level)];
}

support::Result<LogLevel> ParseLogLevel(std::string_view name) {
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (name == kLevelNames[i]) return {static_cast<LogLevel>(i), {}};
  }
  return {{}, support::Error::New("not one of debug, info, warn, error")};
}

void SetLogLevel(LogLevel level) {
  threshold.store(level, std::memory_order_relaxed);
}

bool Logs(LogLevel level) {
  return level >= threshold.load(std::memory_order_relaxed);
}

std::string FormatEntry(const LogEntry& entry) {
  std::string line;
  AppendPair(line, "level", LevelName(entry.level));
  AppendPair(line, "msg", entry.msg);
  for (const LogField& field : entry.fields) AppendPair(line, field.key, field.value);
  return line;
}

std::string FormatLine(std::chrono::system_clock::time_point time, const LogEntry& entry) {
  std::string line;
  AppendPair(line, "time", Rfc3339(time));
  // FormatEntry starts from an empty string and so puts no space before its first pair; the
  // separator has to be added here.
  line += ' ';
  line += FormatEntry(entry);
  line += '\n';
  return line;
}

void Log(const LogEntry& entry) {
  if (!Logs(entry.level)) return;
  // Under systemd the journal stamps each line itself and reads its priority from a prefix.
  static const bool to_journal = support::journal::StandardErrorIsJournal();
  const std::string line = to_journal
                               ? std::string(support::journal::PriorityPrefix(
                                     kJournalPriorities[static_cast<std::size_t>(entry.level)])) +
                                     FormatEntry(entry) + '\n'
                               : FormatLine(std::chrono::system_clock::now(), entry);
  // A line that cannot be written is lost; there is nowhere else to say so.
  support::BestEffort(support::WriteFd(STDERR_FILENO, line));
}

void LogDebug(std::string_view msg, std::initializer_list<LogField> fields) {
  LogAt(LogLevel::kDebug, msg, fields);
}
void LogInfo(std::string_view msg, std::initializer_list<LogField> fields) {
  LogAt(LogLevel::kInfo, msg, fields);
}
void LogWarn(std::string_view msg, std::initializer_list<LogField> fields) {
  LogAt(LogLevel::kWarn, msg, fields);
}
void LogError(std::string_view msg, std::initializer_list<LogField> fields) {
  LogAt(LogLevel::kError, msg, fields);
}

}  // namespace program
