#include "internal/json/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUARBEL_BASE64_SIMD 1
#endif

namespace json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kNotBase64 = 0x01FFFFFF;  // above every 24-bit group

// The value of each character already shifted to its place in a 24-bit group, one table per
// place, so a group is four loads and three ors; kNotBase64 for other bytes.
struct GroupTables {
  std::array<std::uint32_t, 256> place[4];
};
constexpr GroupTables MakeGroupTables() {
  GroupTables t{};
  for (auto& place : t.place) place.fill(kNotBase64);
  for (std::uint32_t i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(kAlphabet[i]);
    t.place[0][c] = i << 18;
    t.place[1][c] = i << 12;
    t.place[2][c] = i << 6;
    t.place[3][c] = i;
  }
  return t;
}
constexpr GroupTables kGroupTables = MakeGroupTables();

std::uint32_t Group(const char* src) {
  const auto at = [&](int i) { return kGroupTables.place[i][static_cast<unsigned char>(src[i])]; };
  return at(0) | at(1) | at(2) | at(3);
}

void Store3(char* dst, std::uint32_t bits) {
  dst[0] = static_cast<char>(bits >> 16);
  dst[1] = static_cast<char>(bits >> 8);
  dst[2] = static_cast<char>(bits);
}

#ifdef QUARBEL_BASE64_SIMD
// Blocks of 16 (SSSE3) or 32 (AVX2) characters, 12 or 24 bytes each, by the method of Muła
// and Lemire: the characters are checked with two nibble tables, turned into their 6-bit
// values by adding an offset chosen by the high nibble, and packed with two multiply-adds.
// Each decodes the whole blocks within `size` characters and returns how many characters it
// took; it stops at the first block with a byte that is no base64 character, which is left to
// the plain loop.

#define QUARBEL_BASE64_NIBBLE_TABLES(set)                                                          \
  const auto low_nibble_classes = set(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,  \
                                      0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);                         \
  const auto high_nibble_classes = set(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, \
                                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);                        \
  const auto offsets = set(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);              \
  const auto order = set(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)

__attribute__((target("ssse3"))) std::size_t DecodeBlocksSsse3(const char* src, std::size_t size,
                                                               char* dst) {
  QUARBEL_BASE64_NIBBLE_TABLES(_mm_setr_epi8);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i pack_pairs = _mm_set1_epi32(0x01400140);
  const __m128i pack_quads = _mm_set1_epi32(0x00011000);
  std::size_t done = 0;
  for (; done + 16 <= size; done += 16, dst += 12) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble);
    const __m128i low = _mm_and_si128(chars, nibble);
    const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(low_nibble_classes, low),
                                          _mm_shuffle_epi8(high_nibble_classes, high));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(classes, _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i offset =
        _mm_shuffle_epi8(offsets, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), high));
    const __m128i values = _mm_add_epi8(chars, offset);
    const __m128i groups = _mm_madd_epi16(_mm_maddubs_epi16(values, pack_pairs), pack_quads);
    alignas(16) char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(groups, order));
    std::memcpy(dst, bytes, 12);
  }
  return done;
}

#define QUARBEL_BASE64_TWICE(...) __VA_ARGS__, __VA_ARGS__
#define QUARBEL_BASE64_SET_BOTH_LANES(...) _mm256_setr_epi8(QUARBEL_BASE64_TWICE(__VA_ARGS__))

__attribute__((target("avx2"))) std::size_t DecodeBlocksAvx2(const char* src, std::size_t size,
                                                             char* dst) {
  QUARBEL_BASE64_NIBBLE_TABLES(QUARBEL_BASE64_SET_BOTH_LANES);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
  const __m256i lanes_together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t done = 0;
  for (; done + 32 <= size; done += 32, dst += 24) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + done));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
    const __m256i low = _mm256_and_si256(chars, nibble);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(low_nibble_classes, low),
                                             _mm256_shuffle_epi8(high_nibble_classes, high));
    if (!_mm256_testz_si256(classes, classes)) break;
    const __m256i offset =
        _mm256_shuffle_epi8(offsets, _mm256_add_epi8(_mm256_cmpeq_epi8(chars, slash), high));
    const __m256i values = _mm256_add_epi8(chars, offset);
    const __m256i groups = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pack_pairs), pack_quads);
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes_together);
    alignas(32) char bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), packed);
    std::memcpy(dst, bytes, 24);
  }
  return done;
}

// The blocks the processor can do, widest first.
std::size_t DecodeBlocks(const char* src, std::size_t size, char* dst) {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  std::size_t done = 0;
  if (has_avx2) done = DecodeBlocksAvx2(src, size, dst);
  if (has_ssse3) done += DecodeBlocksSsse3(src + done, size - done, dst + done / 4 * 3);
  return done;
}
#endif

}  // namespace

bool DecodePlainBase64(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) {
    out.clear();
    return true;
  }
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(text.size() / 4 * 3 - padding);
  char* dst = out.data();
  const char* src = text.data();
  const std::size_t whole_groups = text.size() / 4 - (padding ? 1 : 0);
  std::size_t g = 0;
#ifdef QUARBEL_BASE64_SIMD
  const std::size_t done = DecodeBlocks(src, whole_groups * 4, dst);
  g = done / 4;
  src += done;
  dst += done / 4 * 3;
#endif
  for (; g + 2 <= whole_groups; g += 2, src += 8, dst += 6) {
    const std::uint32_t first = Group(src), second = Group(src + 4);
    if ((first | second) >= 0x01000000) return false;
    Store3(dst, first);
    Store3(dst + 3, second);
  }
  if (g < whole_groups) {
    const std::uint32_t bits = Group(src);
    if (bits >= 0x01000000) return false;
    Store3(dst, bits);
    src += 4;
    dst += 3;
  }
  if (padding == 0) return true;
  // The last group: "xx==" carries one byte, "xxx=" two.
  const std::uint32_t bits =
      kGroupTables.place[0][static_cast<unsigned char>(src[0])] |
      kGroupTables.place[1][static_cast<unsigned char>(src[1])] |
      (padding == 2 ? 0 : kGroupTables.place[2][static_cast<unsigned char>(src[2])]);
  if (bits >= 0x01000000) return false;
  dst[0] = static_cast<char>(bits >> 16);
  if (padding == 1) dst[1] = static_cast<char>(bits >> 8);
  return true;
}

void AppendBase64(std::string& out, std::string_view bytes) {
  // Through a buffer on the stack, a few groups at a time, so that the output needs no
  // zero-filling first.
  constexpr std::size_t kGroupsAtOnce = 16;
  char text[kGroupsAtOnce * 4];
  const auto byte = [&](std::size_t i) {
    return std::uint32_t{static_cast<unsigned char>(bytes[i])};
  };
  std::size_t i = 0;
  while (i + 3 <= bytes.size()) {
    char* dst = text;
    for (std::size_t g = 0; g < kGroupsAtOnce && i + 3 <= bytes.size(); ++g, i += 3, dst += 4) {
      const std::uint32_t bits = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
      dst[0] = kAlphabet[bits >> 18];
      dst[1] = kAlphabet[(bits >> 12) & 63];
      dst[2] = kAlphabet[(bits >> 6) & 63];
      dst[3] = kAlphabet[bits & 63];
    }
    out.append(text, static_cast<std::size_t>(dst - text));
  }
  const std::size_t left = bytes.size() - i;
  if (left == 0) return;
  const std::uint32_t bits = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
  text[0] = kAlphabet[bits >> 18];
  text[1] = kAlphabet[(bits >> 12) & 63];
  text[2] = left == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
  text[3] = '=';
  out.append(text, 4);
}

bool DecodeBase64(std::string_view text, std::string& out) {
  // Line breaks are rare, so they are looked for only once the text has failed without them.
  if (DecodePlainBase64(text, out)) return true;
  if (text.find_first_of("\r\n") == std::string_view::npos) return false;
  std::string joined;
  joined.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return DecodePlainBase64(joined, out);
}

}  // namespace json
