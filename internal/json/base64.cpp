#include "internal/json/base64.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What each byte is in base64 text: its 6-bit value, or one of these.
constexpr std::uint8_t kNotBase64 = 0x80;
constexpr std::uint8_t kPadding = 0x81;

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotBase64);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  values['='] = kPadding;
  return values;
}();

std::uint32_t ValueOf(char c) {
  return kValues[static_cast<unsigned char>(c)];
}

// The three bytes of a group of four characters.
char* PutGroup(char* dst, std::uint32_t bits) {
  dst[0] = static_cast<char>(bits >> 16);
  dst[1] = static_cast<char>(bits >> 8);
  dst[2] = static_cast<char>(bits);
  return dst + 3;
}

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

const char* Base64Decoder::Feed(const char* p, const char* end) {
  // In locals: the bytes stored could alias the members, which would then be reloaded.
  char* dst = dst_;
  std::uint32_t group = group_;
  int filled = filled_;
  int padding = padding_;
  const auto take_one = [&] {
    const std::uint32_t value = ValueOf(*p);
    if (value >= 64) return false;
    group = group << 6 | value;
    ++p;
    if (++filled == 4) {
      dst = PutGroup(dst, group);
      group = 0;
      filled = 0;
    }
    return true;
  };
  // Characters of the alphabet, none once padding has begun; then only padding.
  if (padding == 0) {
    while (filled != 0 && p != end && take_one()) {
    }
    // Whole groups at a time while there are, so no character waits on the one before it; a
    // group holding anything else is left to the loop after, which stops where it must.
    for (; filled == 0 && end - p >= 4; p += 4) {
      const std::uint32_t a = ValueOf(p[0]), b = ValueOf(p[1]), c = ValueOf(p[2]),
                          d = ValueOf(p[3]);
      if ((a | b | c | d) >= 64) break;
      dst = PutGroup(dst, a << 18 | b << 12 | c << 6 | d);
    }
    while (p != end && take_one()) {
    }
  }
  for (; p != end && ValueOf(*p) == kPadding; ++p) ++padding;
  dst_ = dst;
  group_ = group;
  filled_ = filled;
  padding_ = padding;
  return p;
}

bool Base64Decoder::FeedText(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while ((p = Feed(p, end)) != end) {
    if (*p != '\r' && *p != '\n') return false;
    ++p;
  }
  return true;
}

bool Base64Decoder::Finish() {
  if (padding_ == 0) return filled_ == 0;
  // "xx==" carries one byte, "xxx=" two.
  if (filled_ < 2 || filled_ + padding_ != 4) return false;
  group_ <<= 6 * padding_;  // the bits the padding stands for are zero
  *dst_++ = static_cast<char>(group_ >> 16);
  if (filled_ == 3) *dst_++ = static_cast<char>(group_ >> 8);
  return true;
}

bool DecodeBase64(std::string_view text, std::string& out) {
  // Room for the longest result, cut to size at the end.
  out.resize(text.size() / 4 * 3);
  Base64Decoder decoder(out.data());
  if (!decoder.FeedText(text) || !decoder.Finish()) return false;
  out.resize(static_cast<std::size_t>(decoder.End() - out.data()));
  return true;
}

}  // namespace json
