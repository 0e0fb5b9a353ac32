#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"
#include "internal/support/log_entry.hpp"

namespace program {

// The log of the servers and the bot: one logfmt line per event on standard error, written
// with one write(2) so lines from concurrent writers never mix:
//
//   time=2025-03-01T12:00:00.123Z level=info msg=paired game=g1 player1=ann player2=bob
//
// The time is UTC. A key or value (msg included) is quoted, with backslash escapes, when it is
// empty or holds a space, '=', '"', a control character or bytes that are not UTF-8, so a
// peer's text can neither forge a line nor steer a terminal.

using support::LogLevel;

// "debug", "info", "warn" or "error".
std::string_view LevelName(LogLevel level);
support::Result<LogLevel> ParseLogLevel(std::string_view name);

// Lines below this level are dropped; the default is info. Set once at start (--log-level).
void SetLogLevel(LogLevel level);
// Whether a line at `level` is written now: lets a caller skip gathering what would be dropped.
bool Logs(LogLevel level);

using support::LogEntry;
using support::LogField;

// "level=... msg=... key=value ...", the line without its time and line feed.
std::string FormatEntry(const LogEntry& entry);
// The whole line, "time=... level=... msg=...\n".
std::string FormatLine(std::chrono::system_clock::time_point time, const LogEntry& entry);

void Log(const LogEntry& entry);
void LogDebug(std::string_view msg, std::initializer_list<LogField> fields = {});
void LogInfo(std::string_view msg, std::initializer_list<LogField> fields = {});
void LogWarn(std::string_view msg, std::initializer_list<LogField> fields = {});
void LogError(std::string_view msg, std::initializer_list<LogField> fields = {});

}  // namespace program
