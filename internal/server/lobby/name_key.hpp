#pragma once

#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace lobby_server {

// The forms two names must not share to be told apart on a screen. `skeleton` is the name's
// confusable skeleton (Unicode Technical Standard #39); `folded_skeleton` is taken from the
// skeleton again after case folding and compatibility normalization (NFKC_Casefold) and
// without the generic combining accents (U+0300 to U+036F): the skeleton maps some letters and
// digits to capitals ("0" to "O"), so folding after it catches "0il" beside "oil" as it
// catches letter case, width, accents or look-alike letters of another script. Names that
// share either form, or whose forms cross (one's skeleton is the other's folded skeleton),
// are look-alikes.
struct NameKey {
  std::string skeleton;
  std::string folded_skeleton;

  bool LooksLike(const NameKey& other) const {
    return skeleton == other.skeleton || folded_skeleton == other.folded_skeleton ||
           skeleton == other.folded_skeleton || folded_skeleton == other.skeleton;
  }
};

// The key of a valid UTF-8 name; an error when the Unicode library fails.
support::Result<NameKey> KeyOf(std::string_view name);

// Whether a code point is invisible or changes how text around it is shown: a format
// character (general category Cf), a default-ignorable one (the Hangul fillers among them)
// or a bidirectional control.
bool IsInvisibleOrFormatting(char32_t code_point);

}  // namespace lobby_server
