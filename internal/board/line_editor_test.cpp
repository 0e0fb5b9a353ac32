/*
 * Drives LineEditor through its public methods, as key presses would, and compares the resulting
 * text, cursor and window. The table in Edits gives each case a new editor, while the history
 * tests build up state over several Submit calls, so their steps depend on order.
 */
#include "internal/board/line_editor.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace board {
namespace {

// Goes through Insert one code point at a time, so refused characters vanish here just as they do
// in the editor.
void Type(LineEditor& e, std::u32string_view text) {
  for (char32_t c : text) e.Insert(c);
}

TEST(LineEditor, Edits) {
  struct Case {
    const char* name;
    std::function<void(LineEditor&)> keys;
    std::string text;
    std::size_t cursor;
  };
  // The cursor column counts code points, not bytes: "aé" ends at 2 although it takes three bytes
  // in UTF-8.
  const Case cases[] = {
      {"typing", [](LineEditor& e) { Type(e, U"abc"); }, "abc", 3},
      {"Ctrl-U removes what is before the cursor",
       [](LineEditor& e) {
         Type(e, U"invite bob");
         // Moves the cursor from 10 to 8, between the "b" and the "ob" of "bob", so the kill
         // removes eight code points.
         e.Left(), e.Left();
         e.KillToStart();
       },
       "ob", 0},
      {"Ctrl-W removes the word before the cursor and the spaces after it",
       [](LineEditor& e) {
         Type(e, U"invite bob  ");
         e.KillWordBefore();
       },
       "invite ", 7},
      {"Ctrl-W in a word keeps what is after the cursor",
       [](LineEditor& e) {
         Type(e, U"ab cdé");
         e.Left();
         // With the cursor before the "é", the first kill takes "cd" and leaves "ab é"; the second
         // crosses the space and takes "ab " with it.
         e.KillWordBefore();
         e.KillWordBefore();
       },
       "é", 0},
      {"insert in the middle",
       [](LineEditor& e) {
         Type(e, U"ac");
         e.Left();
         Type(e, U"b");
       },
       "abc", 2},
      {"left stops at the start",
       [](LineEditor& e) {
         Type(e, U"ab");
         e.Left(), e.Left(), e.Left();
       },
       "ab", 0},
      {"right stops at the end",
       [](LineEditor& e) {
         Type(e, U"ab");
         e.Right();
       },
       "ab", 2},
      {"home and end",
       [](LineEditor& e) {
         Type(e, U"bc");
         e.Home();
         Type(e, U"a");
         e.End();
         Type(e, U"d");
       },
       "abcd", 4},
      {"backspace takes a whole multi-byte character",
       [](LineEditor& e) {
         // These four characters take one, two, three and four bytes in UTF-8, yet two Backspaces
         // remove exactly the last two.
         Type(e, U"aé€😀");
         e.Backspace(), e.Backspace();
       },
       "aé", 2},
      {"backspace at the start does nothing",
       [](LineEditor& e) {
         Type(e, U"a");
         e.Home();
         e.Backspace();
       },
       "a", 0},
      {"delete takes the character under the cursor",
       [](LineEditor& e) {
         Type(e, U"aéb");
         e.Home(), e.Right();
         e.Delete();
       },
       "ab", 1},
      {"delete at the end does nothing",
       [](LineEditor& e) {
         Type(e, U"a");
         e.Delete();
       },
       "a", 1},
      {"control characters and surrogates are refused",
       [](LineEditor& e) {
         // The literal is split because "b" is a hex digit and would otherwise be read as part of
         // the \xd800 escape.
         Type(e,
              U"a\x1b\n\x7f\x85\xd800"
              U"b");
       },
       "ab", 2},
  };
  for (const Case& c : cases) {
    LineEditor e;
    c.keys(e);
    EXPECT_EQ(e.Text(), c.text) << c.name;
    EXPECT_EQ(e.cursor(), c.cursor) << c.name;
  }
}

TEST(LineEditor, HistoryKeepsTheUnfinishedLine) {
  LineEditor e;
  Type(e, U"first");
  EXPECT_EQ(e.Submit(), "first");
  Type(e, U"second");
  e.Submit();
  e.Submit();  // an empty line joins no history
  Type(e, U"draft");
  e.Up();
  EXPECT_EQ(e.Text(), "second");
  e.Up();
  EXPECT_EQ(e.Text(), "first");
  // The oldest entry is already on show, so this Up changes nothing.
  e.Up();
  EXPECT_EQ(e.Text(), "first");
  EXPECT_EQ(e.cursor(), 5u);
  e.Down();
  EXPECT_EQ(e.Text(), "second");
  e.Down();
  EXPECT_EQ(e.Text(), "draft");
  // Past the draft there is nothing newer, so Down must leave it alone.
  e.Down();
  EXPECT_EQ(e.Text(), "draft");
}

TEST(LineEditor, RepeatedLineJoinsHistoryOnce) {
  LineEditor e;
  Type(e, U"same");
  e.Submit();
  Type(e, U"same");
  e.Submit();
  e.Up();
  e.Up();
  EXPECT_EQ(e.Text(), "same");
  // One Down is enough to tell the cases apart: had the line been stored twice, this would show
  // "same" again instead of the empty draft.
  e.Down();
  EXPECT_EQ(e.Text(), "");
}

TEST(LineEditor, WindowKeepsTheCursorInSight) {
  LineEditor e;
  Type(e, U"héllo wörld");
  EXPECT_EQ(e.Window(20).text, "héllo wörld");
  EXPECT_EQ(e.Window(20).cursor_col, 11);
  EXPECT_EQ(e.Window(5).text, "örld");
  // The cursor sits after the "d", so four characters are shown and the fifth cell is left for it.
  EXPECT_EQ(e.Window(5).cursor_col, 4);
  e.Home();
  EXPECT_EQ(e.Window(5).text, "héllo");
  EXPECT_EQ(e.Window(5).cursor_col, 0);
  EXPECT_EQ(e.Window(0).text, "");
}

}  // namespace
}  // namespace board
