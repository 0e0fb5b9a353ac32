#include "internal/json/base64.hpp"

#include <array>
#include <cstdint>

namespace json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeValues() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotBase64);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr std::array<std::uint8_t, 256> kValues = MakeValues();

std::uint8_t ValueOf(char c) {
  return kValues[static_cast<unsigned char>(c)];
}

bool DecodeUnbroken(std::string_view text, std::string& out) {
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
  for (std::size_t g = 0; g < whole_groups; ++g, src += 4, dst += 3) {
    const std::uint8_t a = ValueOf(src[0]), b = ValueOf(src[1]), c = ValueOf(src[2]),
                       d = ValueOf(src[3]);
    if ((a | b | c | d) & 0x80) return false;
    const std::uint32_t bits =
        std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | std::uint32_t{d};
    dst[0] = static_cast<char>(bits >> 16);
    dst[1] = static_cast<char>(bits >> 8);
    dst[2] = static_cast<char>(bits);
  }
  if (padding == 0) return true;
  // The last group: "xx==" carries one byte, "xxx=" two.
  const std::uint8_t a = ValueOf(src[0]), b = ValueOf(src[1]);
  const std::uint8_t c = padding == 2 ? 0 : ValueOf(src[2]);
  if ((a | b | c) & 0x80) return false;
  const std::uint32_t bits =
      std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6;
  dst[0] = static_cast<char>(bits >> 16);
  if (padding == 1) dst[1] = static_cast<char>(bits >> 8);
  return true;
}

}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* dst = out.data() + start;
  const auto byte = [&](std::size_t i) {
    return std::uint32_t{static_cast<unsigned char>(bytes[i])};
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, dst += 4) {
    const std::uint32_t bits = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    dst[0] = kAlphabet[bits >> 18];
    dst[1] = kAlphabet[(bits >> 12) & 63];
    dst[2] = kAlphabet[(bits >> 6) & 63];
    dst[3] = kAlphabet[bits & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left == 0) return;
  const std::uint32_t bits = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
  dst[0] = kAlphabet[bits >> 18];
  dst[1] = kAlphabet[(bits >> 12) & 63];
  dst[2] = left == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
  dst[3] = '=';
}

bool DecodeBase64(std::string_view text, std::string& out) {
  // Line breaks are rare, so they are looked for only once the text has failed without them.
  if (DecodeUnbroken(text, out)) return true;
  if (text.find_first_of("\r\n") == std::string_view::npos) return false;
  std::string joined;
  joined.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return DecodeUnbroken(joined, out);
}

}  // namespace json
