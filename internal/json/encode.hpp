#pragma once

// Encoding records described by JsonFields (record.hpp) as compact JSON: no white space, the
// members in field order, strings escaped HTML-safe (writer.hpp), byte strings as base64 or
// null when absent, floats in their shortest form, tables with their keys in sorted order.
// Encoding fails only for a float that is NaN or infinite.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/json/record.hpp"
#include "internal/json/writer.hpp"
#include "internal/support/error.hpp"

namespace json {

// Each returns false only for a float that JSON cannot carry.
inline bool EncodeValue(std::string& out, const std::string& v) {
  AppendString(out, v);
  return true;
}
inline bool EncodeValue(std::string& out, float v) {
  return AppendFloat32(out, v);
}
inline bool EncodeValue(std::string& out, std::int64_t v) {
  AppendInt(out, v);
  return true;
}
inline bool EncodeValue(std::string& out, const std::optional<std::string>& v) {
  if (v) {
    AppendBytes(out, *v);
  } else {
    out += "null";
  }
  return true;
}
bool EncodeValue(std::string& out, const std::vector<std::string>& v);

template <class V>
bool EncodeValue(std::string& out, const std::map<std::string, V, std::less<>>& table) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : table) {
    if (!first) out += ',';
    first = false;
    AppendString(out, key);
    out += ':';
    if (!EncodeValue(out, value)) return false;
  }
  out += '}';
  return true;
}

template <class V>
bool EncodeValue(std::string& out,
                 const std::shared_ptr<const std::map<std::string, V, std::less<>>>& table) {
  if (!table) {
    out += "null";
    return true;
  }
  return EncodeValue(out, *table);
}

namespace detail {

// What opens each member, "{" or "," then the quoted key and ":", all in one piece of
// text made at compile time. Keys are the program's own plain names, so they need no escaping.
template <Record T>
struct MemberOpenings {
  static constexpr std::size_t kSize = [] {
    std::size_t size = 0;
    for (const std::string_view key : kKeys<T>) size += key.size() + 4;
    return size;
  }();
  std::array<char, kSize> text{};
  std::array<std::size_t, kFieldCount<T> + 1> starts{};

  constexpr MemberOpenings() {
    std::size_t at = 0;
    for (std::size_t i = 0; i < kFieldCount<T>; ++i) {
      starts[i] = at;
      text[at++] = i == 0 ? '{' : ',';
      text[at++] = '"';
      for (const char c : kKeys<T>[i]) text[at++] = c;
      text[at++] = '"';
      text[at++] = ':';
    }
    starts[kFieldCount<T>] = at;
  }

  std::string_view Of(std::size_t i) const {
    return std::string_view(text.data() + starts[i], starts[i + 1] - starts[i]);
  }
};

template <Record T>
inline constexpr MemberOpenings<T> kMemberOpenings{};

}  // namespace detail

template <Record T>
bool EncodeValue(std::string& out, const T& record) {
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((out.append(detail::kMemberOpenings<T>.Of(I)),
             EncodeValue(out, record.*(std::get<I>(kFields<T>).member))) &&
            ...);
  }
  (std::make_index_sequence<kFieldCount<T>>{});
  out += '}';
  return ok;
}

support::Error UnsupportedValue();

// Appends the JSON of `value` to `out`; on failure `out` is left as it was.
template <class T>
support::Error AppendEncoded(std::string& out, const T& value) {
  const std::size_t size = out.size();
  if (EncodeValue(out, value)) return {};
  out.resize(size);
  return UnsupportedValue();
}

// `expected_size`: room to make at once, so that appending the pieces need not grow the text
// again and again.
template <class T>
support::Result<std::string> Encode(const T& value, std::size_t expected_size = 0) {
  support::Result<std::string> result;
  result.value.reserve(expected_size);
  result.error = AppendEncoded(result.value, value);
  return result;
}

}  // namespace json
