/*
 * Drives one OnceLog through a run of beginnings and ends, and compares the lines that came out,
 * in order, with those wanted. Lasting is checked midway and again after the ends.
 */
#include "internal/store/once_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace store {
namespace {

support::LogEntry Line(std::string msg) {
  return {support::LogLevel::kError, std::move(msg), {}};
}

TEST(OnceLog, EachKindIsToldWhenItBeginsAndWhenItEndsNotWhileItLasts) {
  std::vector<std::string> told;
  // Declared before troubles, which keeps a reference to it, and so destroyed after it.
  const OnceLog::Log log = [&told](support::LogEntry entry) { told.push_back(entry.msg); };
  OnceLog troubles(log);

  troubles.End(Trouble::kOpen, Line("open again"));  // never began: nothing to tell
  troubles.Begin(Trouble::kOpen, Line("open fails"));
  troubles.Begin(Trouble::kOpen, Line("open fails"));
  troubles.Begin(Trouble::kWrite);  // silent, yet lasting
  troubles.Begin(Trouble::kWrite, Line("write fails"));
  troubles.Begin(Trouble::kRead, Line("read fails"));
  EXPECT_TRUE(troubles.Lasting(Trouble::kOpen));
  EXPECT_TRUE(troubles.Lasting(Trouble::kWrite));
  EXPECT_FALSE(troubles.Lasting(Trouble::kQueueFull));

  troubles.End(Trouble::kOpen, Line("open again"));
  troubles.End(Trouble::kOpen, Line("open again"));
  troubles.End(Trouble::kRead);  // over, without a line
  // The silent end cleared the kind, so this counts as a new beginning and is told again.
  troubles.Begin(Trouble::kRead, Line("read fails"));
  EXPECT_FALSE(troubles.Lasting(Trouble::kOpen));
  EXPECT_TRUE(troubles.Lasting(Trouble::kWrite));

  // The write line is missing because its kind had already begun silently; the second end of kOpen
  // adds nothing.
  const std::vector<std::string> want = {"open fails", "read fails", "open again", "read fails"};
  EXPECT_EQ(told, want);
}

}  // namespace
}  // namespace store
