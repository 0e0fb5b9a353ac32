#pragma once

// Finding the bytes of a string that need attention, eight at a time: most strings are long
// runs of plain ASCII that can be copied or skipped whole.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json::scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// A high bit for each byte of `w` equal to `c`. Bits above the lowest one may be false alarms,
// so only the lowest is to be trusted.
inline std::uint64_t BytesEqual(std::uint64_t w, unsigned char c) {
  const std::uint64_t v = w ^ (kOnes * c);
  return (v - kOnes) & ~v & kHighs;
}

// A high bit for each byte of `w` below 0x20 (the same caveat applies).
inline std::uint64_t ControlBytes(std::uint64_t w) {
  return (w - kOnes * 0x20) & ~w & kHighs;
}

inline std::uint64_t NonAsciiBytes(std::uint64_t w) {
  return w & kHighs;
}

inline unsigned FirstMarked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(marks)) >> 3;
  } else {
    return static_cast<unsigned>(std::countl_zero(marks)) >> 3;
  }
}

// Returns the first byte in [p, end) for which `marks` (on a word) or `stops` (on a byte)
// says stop, or `end`.
template <class WordMarks, class ByteStops>
inline const char* FindFirst(const char* p, const char* end, WordMarks marks, ByteStops stops) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (const std::uint64_t m = marks(w)) return p + FirstMarked(m);
    p += 8;
  }
  while (p < end && !stops(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Skips 16 bytes at a time while none is a quote, a backslash, a control byte or (when asked)
// a non-ASCII byte; returns where such a byte may be, or where fewer than 16 bytes are left.
template <bool kStopAtNonAscii>
inline const char* SkipPlain16(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), controls);
    int mask = _mm_movemask_epi8(stops);
    if constexpr (kStopAtNonAscii) mask |= _mm_movemask_epi8(v);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#else
  (void)end;
#endif
  return p;
}

// The end of a plain run inside a JSON string: a quote, a backslash or a control byte.
inline const char* FindStringStop(const char* p, const char* end) {
  return FindFirst(
      SkipPlain16<false>(p, end), end,
      [](std::uint64_t w) { return BytesEqual(w, '"') | BytesEqual(w, '\\') | ControlBytes(w); },
      [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20; });
}

// As FindStringStop, and also at every non-ASCII byte, whose UTF-8 must be checked.
inline const char* FindStringStopOrNonAscii(const char* p, const char* end) {
  return FindFirst(
      SkipPlain16<true>(p, end), end,
      [](std::uint64_t w) {
        return BytesEqual(w, '"') | BytesEqual(w, '\\') | ControlBytes(w) | NonAsciiBytes(w);
      },
      [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; });
}

}  // namespace json::scan
