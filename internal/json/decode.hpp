#pragma once

// Decoding JSON into records described by JsonFields (record.hpp), by these rules:
// - exactly one value, with only white space around it; bad syntax or trailing bytes fail
//   before anything is stored;
// - keys match a field exactly, else under case folding; other keys are skipped, their values
//   still checked;
// - null leaves a field as it is, except that it makes a byte string or a table absent and
//   empties a list;
// - a value of the wrong kind, a number out of range or bad base64 stores nothing for that
//   field, the rest goes on, and the first such error is reported at the end;
// - invalid UTF-8 and lone surrogate escapes in strings become U+FFFD.
//
// Member kinds: std::string (a string), float (a number, to the nearest float), std::int64_t
// (an integer literal), std::optional<std::string> (bytes as a base64 string, or null),
// std::vector<std::string>, std::shared_ptr<const std::map<std::string, V>> (an object), and
// records.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/json/depth.hpp"
#include "internal/json/key_match.hpp"
#include "internal/json/reader.hpp"
#include "internal/json/record.hpp"
#include "internal/support/error.hpp"

namespace json {

// Each returns false only on a syntax error. `field` names the key for error texts.
bool DecodeValue(Reader& r, std::string& out, std::string_view field);
bool DecodeValue(Reader& r, float& out, std::string_view field);
bool DecodeValue(Reader& r, std::int64_t& out, std::string_view field);
bool DecodeValue(Reader& r, std::optional<std::string>& out, std::string_view field);
bool DecodeValue(Reader& r, std::vector<std::string>& out, std::string_view field);
template <class V>
bool DecodeValue(Reader& r, std::shared_ptr<const std::map<std::string, V, std::less<>>>& out,
                 std::string_view field);
template <Record T>
bool DecodeValue(Reader& r, T& out, std::string_view field);

// Any value, checked and dropped.
struct AnyValue {};
bool DecodeValue(Reader& r, AnyValue& out, std::string_view field);

template <class T>
support::Error Decode(std::string_view input, T& target) {
  Reader r(input);
  // Into a copy, so that a syntax error found late leaves the target as it was.
  T scratch = target;
  r.SkipSpace();
  if (!DecodeValue(r, scratch, {})) return r.SyntaxError();
  r.SkipSpace();
  if (!r.AtEnd()) {
    r.Fail("invalid character after top-level value");
    return r.SyntaxError();
  }
  target = std::move(scratch);
  return r.FirstError();
}

namespace detail {

// Decodes the value into field I if `key` names it, exactly or (`folded`) under case folding;
// `ok` then tells whether its syntax was valid.
template <Record T, std::size_t I>
bool DecodeIfNamed(Reader& r, T& out, std::string_view key, bool folded, bool& ok) {
  // A constant name, so that an exact match is a length check and a compare of a few bytes.
  constexpr auto field = std::get<I>(kFields<T>);
  if (folded ? !FoldedEqual(key, field.key) : key != field.key) return false;
  ok = DecodeValue(r, out.*field.member, field.key);
  return true;
}

// The value of the member named `key`: into the field that key matches exactly, else the first
// it matches under case folding, else checked and dropped.
template <Record T>
bool DecodeMember(Reader& r, T& out, std::string_view key) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = true;
    if ((DecodeIfNamed<T, I>(r, out, key, false, ok) || ...)) return ok;
    if ((DecodeIfNamed<T, I>(r, out, key, true, ok) || ...)) return ok;
    return r.SkipValue();
  }
  (std::make_index_sequence<kFieldCount<T>>{});
}

// At "{": calls on_member(key) with the cursor at each member's value. The key is valid only
// until the value is read.
template <class OnMember>
bool ReadMembers(Reader& r, OnMember&& on_member) {
  r.Advance();
  r.SkipSpace();
  if (r.Peek() == '}') {
    r.Advance();
    return true;
  }
  while (true) {
    if (r.Peek() != '"') return r.FailHere();
    std::string_view key;
    if (!r.ReadStringView(key)) return false;
    r.SkipSpace();
    if (!r.Expect(':')) return false;
    r.SkipSpace();
    if (!on_member(key)) return false;
    r.SkipSpace();
    const char c = r.Peek();
    if (c != ',' && c != '}') return r.FailHere();
    r.Advance();
    if (c == '}') return true;
    r.SkipSpace();
  }
}

}  // namespace detail

template <Record T>
bool DecodeValue(Reader& r, T& out, std::string_view field) {
  switch (r.Peek()) {
    case '{':
      return detail::ReadMembers(
          r, [&](std::string_view key) { return detail::DecodeMember(r, out, key); });
    case 'n':
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "an object");
  }
}

template <class V>
bool DecodeValue(Reader& r, std::shared_ptr<const std::map<std::string, V, std::less<>>>& out,
                 std::string_view field) {
  using Table = std::map<std::string, V, std::less<>>;
  switch (r.Peek()) {
    case '{': {
      // Shared tables are never changed in place: the members go into a new one.
      auto table = out ? std::make_shared<Table>(*out) : std::make_shared<Table>();
      const bool ok = detail::ReadMembers(r, [&](std::string_view key) {
        auto it = table->lower_bound(key);
        if (it == table->end() || it->first != key) {
          it = table->emplace_hint(it, std::string(key), V{});
        } else {
          it->second = V{};
        }
        return DecodeValue(r, it->second, it->first);
      });
      if (ok) out = std::move(table);
      return ok;
    }
    case 'n':
      out.reset();
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "an object");
  }
}

}  // namespace json
