/*
 * Decodes the member kinds that are not records or tables, with the Reader's cursor on the first
 * character of the value, which alone picks the path. A false return means broken syntax and ends
 * the whole decode. A well-formed value that does not fit is noted on the Reader and still returns
 * true, so the members after it are read. An output may already be changed when a syntax error
 * shows, which is why Decode passes a scratch copy.
 */
#include "internal/json/decode.hpp"

#include "internal/json/number.hpp"

namespace json {
namespace {

// Apart, so that the usual path of the number decoders builds no strings.
[[gnu::cold]] void NoteNumberError(Reader& r, std::string_view literal, std::string_view what,
                                   std::string_view field) {
  r.NoteError("number " + std::string(literal) + " " + std::string(what) + " for \"" +
              std::string(field) + "\"");
}

}  // namespace

bool DecodeValue(Reader& r, std::string& out, std::string_view field) {
  switch (r.Peek()) {
    case '"':
      return r.ReadString(out);
    case 'n':
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "a string");
  }
}

bool DecodeValue(Reader& r, float& out, std::string_view field) {
  const char c = r.Peek();
  if (c == 'n') return r.ReadLiteral("null");
  // This only selects the number path; ReadNumber still checks the grammar, so 01 or a lone minus
  // fails there.
  if (c != '-' && !IsDigit(c)) return r.SkipWrongKind(field, "a number");
  std::string_view literal;
  if (!r.ReadNumber(literal)) return false;
  if (!ToFloat32(literal, out)) {
    NoteNumberError(r, literal, "out of float32 range", field);
  }
  return true;
}

bool DecodeValue(Reader& r, std::int64_t& out, std::string_view field) {
  const char c = r.Peek();
  if (c == 'n') return r.ReadLiteral("null");
  if (c != '-' && !IsDigit(c)) return r.SkipWrongKind(field, "an integer");
  std::string_view literal;
  if (!r.ReadNumber(literal)) return false;
  // Valid numbers such as 1.0 and 1e2 get this far and are refused, because only integer literals
  // count.
  if (!ToInt64(literal, out)) {
    NoteNumberError(r, literal, "is no int64", field);
  }
  return true;
}

bool DecodeValue(Reader& r, std::optional<std::string>& out, std::string_view field) {
  switch (r.Peek()) {
    case '"': {
      std::string bytes;
      bool valid;
      if (!r.ReadBase64String(bytes, valid)) return false;
      if (valid) {
        out = std::move(bytes);
      } else {
        r.NoteError("invalid base64 for \"" + std::string(field) + "\"");
      }
      return true;
    }
    case 'n':
      out.reset();
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "a base64 string");
  }
}

bool DecodeValue(Reader& r, std::vector<std::string>& out, std::string_view field) {
  switch (r.Peek()) {
    case '[':
      break;
    case 'n':
      out.clear();
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "an array");
  }
  r.Advance();
  r.SkipSpace();
  std::size_t count = 0;
  if (r.Peek() == ']') {
    r.Advance();
  } else {
    while (true) {
      // Elements already there are decoded into, so null keeps one; new ones start empty.
      if (count == out.size()) out.emplace_back();
      // An element of the wrong kind returns true, so its slot stays and is counted.
      if (!DecodeValue(r, out[count], field)) return false;
      ++count;
      r.SkipSpace();
      const char c = r.Peek();
      if (c != ',' && c != ']') return r.FailHere();
      r.Advance();
      if (c == ']') break;
      r.SkipSpace();
    }
  }
  // Drops old elements beyond those read: with three strings there before, [null] keeps the first
  // and cuts the other two.
  out.resize(count);
  return true;
}

bool DecodeValue(Reader& r, AnyValue&, std::string_view) {
  return r.SkipValue();
}

}  // namespace json
