#include "internal/json/base64.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What each byte is in base64 text: its 6-bit value, or one of these.
constexpr std::int8_t kNotBase64 = -1;
constexpr std::int8_t kLineBreak = -2;
constexpr std::int8_t kPadding = -3;

constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(kNotBase64);
  for (std::int8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  values['\r'] = kLineBreak;
  values['\n'] = kLineBreak;
  values['='] = kPadding;
  return values;
}();

}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* dst = out.data() + start;
  const auto byte = [&](std::size_t i) {
    return i < bytes.size() ? std::uint32_t{static_cast<unsigned char>(bytes[i])} : 0;
  };
  for (std::size_t i = 0; i < bytes.size(); i += 3, dst += 4) {
    const std::uint32_t bits = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    const std::size_t left = bytes.size() - i;
    dst[0] = kAlphabet[bits >> 18];
    dst[1] = kAlphabet[(bits >> 12) & 63];
    dst[2] = left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
    dst[3] = left > 2 ? kAlphabet[bits & 63] : '=';
  }
}

bool DecodeBase64(std::string_view text, std::string& out) {
  // Room for the longest result, cut to size at the end.
  out.resize(text.size() / 4 * 3);
  char* dst = out.data();
  std::uint32_t group = 0;  // the characters of the group so far, 6 bits each
  int filled = 0;           // characters in the group
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value < 0) {
      if (value == kLineBreak) continue;
      if (value == kPadding) break;
      return false;
    }
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++filled == 4) {
      dst[0] = static_cast<char>(group >> 16);
      dst[1] = static_cast<char>(group >> 8);
      dst[2] = static_cast<char>(group);
      dst += 3;
      group = 0;
      filled = 0;
    }
  }
  // Only padding and line breaks may follow.
  int padding = 0;
  for (; i < text.size(); ++i) {
    const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value == kPadding) {
      ++padding;
    } else if (value != kLineBreak) {
      return false;
    }
  }
  if (padding > 0) {
    // "xx==" carries one byte, "xxx=" two.
    if (filled < 2 || filled + padding != 4) return false;
    group <<= 6 * padding;  // the bits the padding stands for are zero
    *dst++ = static_cast<char>(group >> 16);
    if (filled == 3) *dst++ = static_cast<char>(group >> 8);
  } else if (filled != 0) {
    return false;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return true;
}

}  // namespace json
