/*
 * Checks wrapping by cells, and the log's scrolling, looks and line limit through its public
 * calls. The scrolling test is one running story: View writes the clamped offset back, so each
 * step starts from where the last one left the log.
 */
#include "internal/board/chat_log.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace board {
namespace {

using Lines = std::vector<std::string>;

Lines Texts(const std::vector<ChatLog::Line>& lines) {
  Lines out;
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

TEST(Wrap, BreaksAtSpacesAndByTheCellsTheTextTakes) {
  // The board runs in the terminal's locale; wide characters are told only in a UTF-8 one.
  ASSERT_NE(::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct Case {
    std::string text;
    int width;
    Lines want;
  };
  // Empty text gives one empty piece but width 0 gives none, and a word longer than the width is
  // cut inside.
  const Case cases[] = {
      {"short", 10, {"short"}},
      {"", 10, {""}},
      {"ann : hello there world", 11, {"ann : hello", "there world"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ééééé", 2, {"éé", "éé", "é"}},
      {"ab cdefgh", 4, {"ab", "cdef", "gh"}},
      {"x", 0, {}},
      {"\xe6\x9d\x8e\xe9\x9b\xb7\xe6\x9d\x8e\xe9\x9b\xb7",
       5,
       {"\xe6\x9d\x8e\xe9\x9b\xb7", "\xe6\x9d\x8e\xe9\x9b\xb7"}},  // 李雷李雷: two cells each
      {"a\xe6\x9d\x8e", 2, {"a", "\xe6\x9d\x8e"}},
      {"\xe6\x9d\x8e", 1, {"\xe6\x9d\x8e"}},  // wider than the pane: alone on its line
      {"e\xcc\x81"
       "e\xcc\x81"
       "e",
       2,
       {"e\xcc\x81"
        "e\xcc\x81",
        "e"}},  // combining acute accents
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.text;
}

TEST(ChatLog, ShowsTheNewestAndScrollsBack) {
  ChatLog log;
  for (int i = 1; i <= 6; ++i) log.Add("line " + std::to_string(i));
  log.Add("two\nparts", Look::kAlert);
  EXPECT_EQ(Texts(log.View(20, 3)), (Lines{"line 6", "two", "parts"}));
  EXPECT_EQ(log.View(20, 1).front().look, Look::kAlert);

  log.PageUp(3);
  EXPECT_TRUE(log.scrolled_back());
  EXPECT_EQ(Texts(log.View(20, 3)), (Lines{"line 3", "line 4", "line 5"}));
  log.PageUp(3);
  log.PageUp(3);  // held at the oldest
  EXPECT_EQ(Texts(log.View(20, 3)), (Lines{"line 1", "line 2", "line 3"}));
  log.PageDown(3);
  // View stored the clamped 5 in place of 9, so paging down by 3 leaves 2 and moves the text at
  // once.
  EXPECT_EQ(Texts(log.View(20, 3)), (Lines{"line 4", "line 5", "line 6"}));
  log.PageDown(100);
  EXPECT_FALSE(log.scrolled_back());
  // The three rows count wrapped pieces: "parts" is cut after 4 cells.
  EXPECT_EQ(Texts(log.View(4, 3)), (Lines{"two", "part", "s"}));
}

TEST(ChatLog, KeepsABoundedNumberOfLines) {
  ChatLog log;
  for (std::size_t i = 0; i < ChatLog::kKeep + 5; ++i) log.Add(std::to_string(i));
  log.PageUp(1000000);
  // 2005 lines went in, so 0 to 4 are gone and the oldest is "5".
  EXPECT_EQ(Texts(log.View(10, 1)), (Lines{"5"}));
}

}  // namespace
}  // namespace board
