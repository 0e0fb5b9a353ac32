/*
 * Compares formatted log lines with their exact text and checks that level names convert both
 * ways.
 */
#include "internal/program/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace program {
namespace {

TEST(LogFormat, QuotesWhatCouldBeMisreadAndStampsTheTimeInUtc) {
  struct Case {
    LogEntry entry;
    std::string line;
  };
  // The raw strings hold the escapes as they appear in the log, backslashes included. "zoë" is
  // valid UTF-8 and stays bare, while the lone byte 0xff is quoted and escaped.
  const Case cases[] = {
      {{LogLevel::kInfo, "paired", {{"game", "g1"}, {"player1", "ann"}, {"ticks", 42}}},
       "level=info msg=paired game=g1 player1=ann ticks=42"},
      {{LogLevel::kWarn, "bad record", {{"why", "say \"hi\""}, {"user", ""}, {"eq", "a=b"}}},
       R"(level=warn msg="bad record" why="say \"hi\"" user="" eq="a=b")"},
      {{LogLevel::kError, "left", {{"user", "x\n\x1b[2Jlevel=info"}, {"bytes", "\xff"}}},
       R"(level=error msg=left user="x\n\x1b[2Jlevel=info" bytes="\xff")"},
      {{LogLevel::kDebug, "tick", {{"name", "zoë"}, {"n", -3}}},
       "level=debug msg=tick name=zoë n=-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatEntry(c.entry), c.line);

  // sys_days is midnight UTC, so the expected time does not depend on the machine's zone. Seven
  // milliseconds show the padding to "007".
  const auto time = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) +
                    std::chrono::hours(12) + std::chrono::milliseconds(7);
  EXPECT_EQ(FormatLine(time, {LogLevel::kInfo, "stopping", {{"signal", "TERM"}}}),
            "time=2025-03-01T12:00:00.007Z level=info msg=stopping signal=TERM\n");
}

TEST(LogLevelName, RoundTripsAndRefusesOthers) {
  // The levels are listed by hand, so a new one must be added here to be covered.
  for (LogLevel level : {LogLevel::kDebug, LogLevel::kInfo, LogLevel::kWarn, LogLevel::kError}) {
    const support::Result<LogLevel> parsed = ParseLogLevel(LevelName(level));
    ASSERT_FALSE(parsed.error);
    EXPECT_EQ(parsed.value, level);
  }
  // Names match by exact case, so "INFO" is refused.
  EXPECT_EQ(ParseLogLevel("INFO").error.Text(), "not one of debug, info, warn, error");
}

}  // namespace
}  // namespace program
