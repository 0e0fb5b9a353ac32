#include "internal/server/lobby/name_key.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace lobby_server {
namespace {

support::Error IcuError(std::string_view what, UErrorCode status) {
  return support::Error::New(std::string(what) + ": " + u_errorName(status));
}

// Calls an ICU function that writes into (dest, capacity) and reports the length it needs,
// again with a larger buffer when the first was too small.
template <class Char, class Call>
support::Result<std::basic_string<Char>> Filled(std::string_view what, Call call) {
  std::basic_string<Char> out(64, Char{});
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = call(out.data(), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), Char{});
      continue;
    }
    if (U_FAILURE(status)) return {{}, IcuError(what, status)};
    out.resize(static_cast<std::size_t>(length));
    return {std::move(out), {}};
  }
  return {{}, support::Error::New(std::string(what) + ": the buffer did not fit")};
}

struct SpoofCheckerDeleter {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// One checker for the process: making one loads the confusable data, and computing a
// skeleton leaves it unchanged, so threads can share it.
const USpoofChecker* SpoofChecker(UErrorCode* status) {
  static UErrorCode open_status = U_ZERO_ERROR;
  static const std::unique_ptr<USpoofChecker, SpoofCheckerDeleter> checker(
      uspoof_open(&open_status));
  *status = open_status;
  return checker.get();
}

support::Result<std::string> Skeleton(const USpoofChecker* checker, std::string_view utf8) {
  return Filled<char>("confusable skeleton", [&](char* dest, int32_t capacity, UErrorCode* s) {
    return uspoof_getSkeletonUTF8(checker, 0, utf8.data(), static_cast<int32_t>(utf8.size()), dest,
                                  capacity, s);
  });
}

// The name after NFKC_Casefold, without the generic combining accents.
support::Result<std::string> Folded(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc_cf = unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status)) return {{}, IcuError("NFKC_Casefold", status)};
  const auto utf16 = Filled<UChar>("UTF-16", [&](UChar* dest, int32_t capacity, UErrorCode* s) {
    int32_t length = 0;
    u_strFromUTF8(dest, capacity, &length, utf8.data(), static_cast<int32_t>(utf8.size()), s);
    return length;
  });
  if (utf16.error) return {{}, utf16.error};
  const auto folded =
      Filled<UChar>("NFKC_Casefold", [&](UChar* dest, int32_t capacity, UErrorCode* s) {
        return unorm2_normalize(nfkc_cf, utf16.value.data(),
                                static_cast<int32_t>(utf16.value.size()), dest, capacity, s);
      });
  if (folded.error) return {{}, folded.error};
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return {{}, IcuError("NFD", status)};
  auto bare = Filled<UChar>("NFD", [&](UChar* dest, int32_t capacity, UErrorCode* s) {
    return unorm2_normalize(nfd, folded.value.data(), static_cast<int32_t>(folded.value.size()),
                            dest, capacity, s);
  });
  if (bare.error) return {{}, bare.error};
  // Accents of the generic block come off (the marks of one script, as Devanagari's vowel
  // signs, stay): neither folding nor the skeleton equates "ann" and "anń".
  std::erase_if(bare.value, [](UChar unit) {
    return ublock_getCode(unit) == UBLOCK_COMBINING_DIACRITICAL_MARKS;
  });
  return Filled<char>("UTF-8", [&](char* dest, int32_t capacity, UErrorCode* s) {
    int32_t length = 0;
    u_strToUTF8(dest, capacity, &length, bare.value.data(), static_cast<int32_t>(bare.value.size()),
                s);
    return length;
  });
}

}  // namespace

support::Result<NameKey> KeyOf(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const USpoofChecker* checker = SpoofChecker(&status);
  if (U_FAILURE(status)) return {{}, IcuError("spoof checker", status)};
  auto skeleton = Skeleton(checker, name);
  if (skeleton.error) return {{}, skeleton.error};
  // The skeleton is taken before case folding as well as after it: the skeleton maps digits
  // and letters to capitals ("0" to "O", "I" to "l"), which only folding then makes small, so
  // "0il" meets "oil" and "IoBBy" "lobby".
  const auto folded = Folded(skeleton.value);
  if (folded.error) return {{}, folded.error};
  auto folded_skeleton = Skeleton(checker, folded.value);
  if (folded_skeleton.error) return {{}, folded_skeleton.error};
  return {{std::move(skeleton.value), std::move(folded_skeleton.value)}, {}};
}

bool IsInvisibleOrFormatting(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  return u_charType(c) == U_FORMAT_CHAR ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

}  // namespace lobby_server
