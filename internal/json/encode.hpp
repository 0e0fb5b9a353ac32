#pragma once

// Encoding records described by JsonFields (record.hpp) as compact JSON: no white space, the
// members in field order, strings escaped HTML-safe (writer.hpp), byte strings as base64 or
// null when absent, floats in their shortest form, tables with their keys in sorted order.
// Encoding fails only for a float that is NaN or infinite.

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

template <Record T>
bool EncodeValue(std::string& out, const T& record);

namespace detail {

// `opening`: "{" before the first member, "," before the others.
template <class V>
bool EncodeMember(std::string& out, char opening, std::string_view key, const V& value) {
  out += opening;
  AppendString(out, key);
  out += ':';
  return EncodeValue(out, value);
}

}  // namespace detail

template <Record T>
bool EncodeValue(std::string& out, const T& record) {
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (detail::EncodeMember(out, I == 0 ? '{' : ',', std::get<I>(kFields<T>).key,
                                 record.*(std::get<I>(kFields<T>).member)) &&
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
