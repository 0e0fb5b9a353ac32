/*
 * Walks JSON text through a state machine that keeps its position in members, so a value may be
 * cut between calls at any byte. Scan takes the next bytes; the state, the nesting depth and one
 * bit per open container decide what may come next. A value that ends at depth zero resets the
 * scanner and is reported with the bytes it took, and so is a wrong byte. A top-level number has
 * no closing byte, so when the input pauses the caller asks EndOfRead whether it may count as
 * finished.
 */
#include "internal/json/scanner.hpp"

#include "internal/json/string_scan.hpp"

namespace json {
namespace {

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The container bits in shallow_ and deep_ stay as they are: with depth_ at zero, none is read
// before open has written it again.
void Scanner::Reset() {
  state_ = State::kBeforeValue;
  in_key_ = false;
  pending_ = 0;
  literal_ = nullptr;
  depth_ = 0;
  too_deep_ = false;
}

Scanner::Step Scanner::Scan(std::string_view bytes) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin;
  const auto used = [&](const char* at) { return static_cast<std::size_t>(at - begin); };
  // p still stands on the wrong byte, so the count leaves it out: "[1,]" gives 3.
  const auto malformed = [&] {
    Reset();
    return Step{Status::kMalformed, used(p)};
  };
  // The flag is set after malformed has run, since Reset clears it.
  const auto too_deep = [&] {
    const Step step = malformed();
    too_deep_ = true;
    return step;
  };
  // Bit depth_ % 64 of word depth_ / 64 takes the new container's kind, word 0 being shallow_. At
  // depth 64 that is bit 0 of deep_[0]. Depth grows by one at a time, so one push_back is enough.
  // A closed container may have left its bit set, so an array has to clear it.
  const auto open = [&](bool object) {
    if (depth_ == kMaxDepth) return false;
    const std::size_t deep = depth_ / 64;
    if (deep > deep_.size()) deep_.push_back(0);
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    std::uint64_t& word = deep == 0 ? shallow_ : deep_[deep - 1];
    word = object ? (word | bit) : (word & ~bit);
    ++depth_;
    return true;
  };
  // Needs depth_ above zero: the innermost container's bit is at depth_ - 1.
  const auto in_object = [&] {
    const std::size_t deep = (depth_ - 1) / 64;
    return ((deep == 0 ? shallow_ : deep_[deep - 1]) >> ((depth_ - 1) % 64)) & 1;
  };
  // The first letter is already matched, so "rue" leaves three to come. The pointer is to a string
  // literal, which lives as long as the program, so it can be kept between calls.
  const auto literal = [&](const char* rest) {
    literal_ = rest;
    pending_ = static_cast<std::uint8_t>(std::char_traits<char>::length(rest));
    state_ = State::kLiteral;
  };

  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    // Set when a value ends with the byte at p; a number ends before it instead.
    bool value_ended = false;
    bool number_ended = false;
    switch (state_) {
      case State::kBeforeValue:
        if (IsSpace(c)) break;
        switch (c) {
          case '{':
            if (!open(true)) return too_deep();
            state_ = State::kObjectStart;
            break;
          case '[':
            if (!open(false)) return too_deep();
            state_ = State::kArrayStart;
            break;
          case '"':
            in_key_ = false;
            state_ = State::kString;
            break;
          case 't':
            literal("rue");
            break;
          case 'f':
            literal("alse");
            break;
          case 'n':
            literal("ull");
            break;
          case '-':
            state_ = State::kNumberMinus;
            break;
          case '0':
            state_ = State::kNumberZero;
            break;
          default:
            if (c < '1' || c > '9') return malformed();
            state_ = State::kNumberInteger;
        }
        break;
      case State::kArrayStart:
        if (IsSpace(c)) break;
        // The closing bracket of an empty array is taken here. After a comma the state is
        // kBeforeValue, which refuses it, so "[1,]" is malformed.
        if (c == ']') {
          --depth_;
          value_ended = true;
          break;
        }
        state_ = State::kBeforeValue;
        continue;  // the element's first byte
      case State::kObjectStart:
      case State::kBeforeKey:
        if (IsSpace(c)) break;
        if (c == '"') {
          in_key_ = true;
          state_ = State::kString;
        } else if (c == '}' && state_ == State::kObjectStart) {
          --depth_;
          value_ended = true;
        } else {
          return malformed();
        }
        break;
      case State::kAfterKey:
        if (IsSpace(c)) break;
        if (c != ':') return malformed();
        state_ = State::kBeforeValue;
        break;
      case State::kAfterValue:
        if (IsSpace(c)) break;
        if (c == ',') {
          state_ = in_object() ? State::kBeforeKey : State::kBeforeValue;
        } else if (c == (in_object() ? '}' : ']')) {
          --depth_;
          value_ended = true;
        } else {
          return malformed();
        }
        break;
      case State::kString:
        // Jumps over plain bytes in one go. From here c may be out of date, so the tests below
        // read *p.
        p = scan::FindStringStop(p, end);
        if (p == end) continue;
        if (*p == '"') {
          if (in_key_) {
            state_ = State::kAfterKey;
          } else {
            value_ended = true;
          }
        } else if (*p == '\\') {
          state_ = State::kStringEscape;
        } else {
          return malformed();
        }
        break;
      case State::kStringEscape:
        if (c == 'u') {
          pending_ = 4;
          state_ = State::kStringHex;
        } else if (scan::Unescaped(static_cast<char>(c))) {
          state_ = State::kString;
        } else {
          return malformed();
        }
        break;
      case State::kStringHex:
        if (!IsHex(c)) return malformed();
        if (--pending_ == 0) state_ = State::kString;
        break;
      case State::kLiteral:
        if (c != static_cast<unsigned char>(*literal_)) return malformed();
        ++literal_;
        if (--pending_ == 0) value_ended = true;
        break;
      case State::kNumberMinus:
        if (c == '0') {
          state_ = State::kNumberZero;
        } else if (IsDigit(c)) {
          state_ = State::kNumberInteger;
        } else {
          return malformed();
        }
        break;
      case State::kNumberZero:
      case State::kNumberInteger:
        // A digit after a leading zero ends the number: "01" at top level is complete after one
        // byte, while "[01]" fails at the 1, where a comma or a bracket is due.
        if (IsDigit(c) && state_ == State::kNumberInteger) break;
        if (c == '.') {
          state_ = State::kNumberDot;
        } else if (c == 'e' || c == 'E') {
          state_ = State::kNumberE;
        } else {
          number_ended = true;
        }
        break;
      case State::kNumberDot:
        if (!IsDigit(c)) return malformed();
        state_ = State::kNumberFraction;
        break;
      case State::kNumberFraction:
        if (IsDigit(c)) break;
        if (c == 'e' || c == 'E') {
          state_ = State::kNumberE;
        } else {
          number_ended = true;
        }
        break;
      case State::kNumberE:
        if (c == '+' || c == '-') {
          state_ = State::kNumberSign;
          break;
        }
        [[fallthrough]];
      case State::kNumberSign:
        if (!IsDigit(c)) return malformed();
        state_ = State::kNumberExponent;
        break;
      case State::kNumberExponent:
        if (!IsDigit(c)) number_ended = true;
        break;
    }
    if (number_ended) {
      if (depth_ == 0) {
        Reset();
        return {Status::kComplete, used(p)};
      }
      state_ = State::kAfterValue;
      continue;  // the byte after the number belongs to the container
    }
    ++p;
    if (value_ended) {
      if (depth_ == 0) {
        Reset();
        return {Status::kComplete, used(p)};
      }
      state_ = State::kAfterValue;
    }
  }
  return {Status::kNeedMore, used(p)};
}

// Changes nothing, so a number judged complete can still go on: after "12" the answer is
// kComplete, yet a next Scan of "3," carries on the same number and uses one byte.
Scanner::Status Scanner::EndOfRead() const {
  if (depth_ > 0) return Status::kNeedMore;
  switch (state_) {
    case State::kNumberZero:
    case State::kNumberInteger:
    case State::kNumberFraction:
    case State::kNumberExponent:
      return Status::kComplete;
    case State::kNumberMinus:
    case State::kNumberDot:
    case State::kNumberE:
    case State::kNumberSign:
      return Status::kMalformed;
    // Covers strings and literals cut short, and also kBeforeValue, so a scanner that was just
    // reset answers kNeedMore.
    default:
      return Status::kNeedMore;
  }
}

}  // namespace json
