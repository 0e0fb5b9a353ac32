/*
 * Holds the look-alike rules to tables of names and code points. KeyOf turns each name into its
 * two forms, and the tests compare the forms, or the verdict of LooksLike, with what the row
 * expects. One table measures names against "ann" form by form, another takes pairs and asks only
 * for the verdict, and the last covers characters that are invisible or steer the text around
 * them.
 */
#include "internal/server/lobby/name_key.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/server/lobby/name_rules.hpp"

namespace lobby_server {
namespace {

// EXPECT rather than ASSERT, which needs a void function: after an error the test is marked as
// failed but goes on with the value that came with it.
NameKey Key(std::string_view name) {
  support::Result<NameKey> key = KeyOf(name);
  EXPECT_FALSE(key.error) << key.error.Text();
  return key.value;
}

// The two columns differ where folding drops what the skeleton keeps. "Ann" has a skeleton with
// its capital, unlike "ann", but folds to "ann"; a Cyrillic small a is already Latin in the
// skeleton, so both forms agree.
TEST(NameKey, TellsWhichFormMakesANameLookLikeAnother) {
  struct Case {
    std::string what;
    std::string name;
    bool same_skeleton;         // as "ann"'s
    bool same_folded_skeleton;  // as "ann"'s
  };
  const std::vector<Case> cases = {
      {"itself", "ann", true, true},
      {"capital first", "Ann", false, true},
      {"capitals", "ANN", false, true},
      {"Cyrillic a", "\xd0\xb0nn", true, true},                            // U+0430
      {"Cyrillic capitals", "\xd0\x90NN", false, true},                    // U+0410
      {"zero width space after", "ann\xe2\x80\x8b", false, true},          // U+200B
      {"right-to-left override after", "ann\xe2\x80\xae", false, true},    // U+202E
      {"fullwidth", "\xef\xbd\x81\xef\xbd\x8e\xef\xbd\x8e", false, true},  // U+FF41 U+FF4E U+FF4E
      {"acute accent", "an\xc5\x84", false, true},                         // U+0144
      {"zero width space alone", "\xe2\x80\x8b", false, false},
      {"Hangul filler alone", "\xe3\x85\xa4", false, false},  // U+3164
      {"longer", "anna", false, false},
      {"another", "bob", false, false},
      {"with an umlaut", "bj\xc3\xb6rn", false, false},
      {"Chinese", "\xe6\x9d\x8e\xe9\x9b\xb7", false, false},  // 李雷
  };
  const NameKey ann = Key("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NameKey key = Key(c.name);
    EXPECT_EQ(key.skeleton == ann.skeleton, c.same_skeleton) << key.skeleton;
    EXPECT_EQ(key.folded_skeleton == ann.folded_skeleton, c.same_folded_skeleton)
        << key.folded_skeleton;
    // Both forms of "ann" are "ann" itself, so a crossed match comes with a straight one and the
    // two columns settle the verdict.
    EXPECT_EQ(key.LooksLike(ann), c.same_skeleton || c.same_folded_skeleton);
    EXPECT_EQ(ann.LooksLike(key), key.LooksLike(ann));
  }
}

// Traced for "l0bby": its skeleton is "lObby", which folds to "lobby", so it meets "lobby" by the
// folded form alone.
TEST(NameKey, LookAlikesAcrossLetterCaseAndScripts) {
  struct Case {
    std::string a;
    std::string b;
    bool alike;
  };
  const std::vector<Case> cases = {
      {"Ill", "lll", true},                 // capital I and small l share a skeleton
      {"m", "rn", true},                    // as do m and r n
      {"lobby", "\xe2\x84\x93obby", true},  // U+2113 script small l
      {"LOBBY", "lobby", true},
      {"0il", "oil", true},  // digits that look like letters, before and after case folding
      {"l0bby", "lobby", true},
      {"L0BBY", "lobby", true},
      {"IoBBy", "lobby", true},
      {"b0b", "bob", true},
      {"ann1", "ann", false},
      {"bjorn", "bj\xc3\xb6rn", true},
      {"ann", "anna", false},
      {"bob", "bjorn", false},
      {"\xe6\x9d\x8e\xe9\x9b\xb7", "\xe6\x9d\x8e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(Key(c.a).LooksLike(Key(c.b)), c.alike);
  }
}

TEST(NameKey, InvisibleAndFormattingCharactersAreFound) {
  struct Case {
    char32_t code_point;
    bool invisible;
  };
  // The Hangul fillers are letters by category and U+FE0F is a mark, so only the default-ignorable
  // property finds them. U+0301 is a visible accent: name keys drop it, yet it is not invisible.
  const std::vector<Case> cases = {
      {U'\u200B', true},  {U'\u200D', true},  {U'\u200E', true},      {U'\u202E', true},
      {U'\u2066', true},  {U'\u061C', true},  {U'\uFEFF', true},      {U'\u00AD', true},
      {U'\u115F', true},  {U'\u1160', true},  {U'\u3164', true},      {U'\uFFA0', true},
      {U'\uFE0F', true},  {U'a', false},      {U'\u00F6', false},     {U'\u0301', false},
      {U'\u674E', false}, {U'\u0410', false}, {U'\U0001F600', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInvisibleOrFormatting(c.code_point), c.invisible)
        << std::hex << static_cast<unsigned>(c.code_point);
  }
}

}  // namespace
}  // namespace lobby_server
