// Reads one JSON text every way the project reads JSON and checks that they agree:
// - the stream scanner, whole or fed in pieces, finds one complete value exactly when the
//   decoder accepts the text;
// - a decode that fails on syntax leaves its target as it was;
// - white space added between tokens changes nothing that a decode stores or reports;
// - a decode into each game record that succeeds encodes, and decodes again to the same record;
// - a number reads as the standard library reads it: the nearest float for a coordinate, the
//   exact integer for a score, and out of range where those are.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/white_space.hpp"
#include "internal/json/decode.hpp"
#include "internal/json/scanner.hpp"
#include "internal/pong/pong.hpp"

namespace {

using Status = json::Scanner::Status;

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

struct Scanned {
  Status status;
  std::size_t used;
};

// Scans `text` in pieces of the given sizes (cycled), then marks the end of the read.
Scanned ScanInPieces(std::string_view text, std::size_t first_piece, std::size_t max_piece) {
  json::Scanner scanner;
  std::size_t offset = 0;
  std::size_t piece = first_piece;
  while (offset < text.size()) {
    const json::Scanner::Step step = scanner.Scan(text.substr(offset, piece));
    if (step.status != Status::kNeedMore) return {step.status, offset + step.used};
    offset += step.used;
    piece = piece % max_piece + 1;
  }
  return {scanner.EndOfRead(), offset};
}

bool ScannerSeesOneValue(const Scanned& scanned, std::string_view text) {
  if (scanned.status != Status::kComplete) return false;
  for (char c : text.substr(scanned.used)) {
    if (!IsSpace(c)) return false;
  }
  return true;
}

std::string Text(const std::shared_ptr<const pong::ScoreTable>& table) {
  return table ? pong::Encode(*table).value : "null";
}
template <class Record>
std::string Text(const Record& record) {
  return pong::Encode(record).value;
}

template <class Record>
void CheckDecode(std::string_view text, std::string_view spaced, bool one_value,
                 const Record& sentinel) {
  Record target = sentinel;
  const support::Error error = pong::Decode(text, target);
  Record spaced_target = sentinel;
  const support::Error spaced_error = pong::Decode(spaced, spaced_target);
  FUZZ_CHECK(!spaced_error == !error);
  FUZZ_CHECK(Text(spaced_target) == Text(target));
  if (!one_value) {
    FUZZ_CHECK(error);
    FUZZ_CHECK(Text(target) == Text(sentinel));
    return;
  }
  Record fresh{};
  if (pong::Decode(text, fresh)) return;  // a value of the wrong kind somewhere
  // Decoded numbers are finite and texts valid UTF-8, so the encoding exists and is one to
  // one: comparing encodings compares records.
  const std::string encoded = Text(fresh);
  FUZZ_CHECK(!encoded.empty());
  Record again{};
  FUZZ_CHECK(!pong::Decode(encoded, again));
  FUZZ_CHECK(Text(again) == encoded);
}

bool SameFloat(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// `text` is one JSON number.
void CheckNumber(std::string_view text) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  pong::Vector vector;
  const support::Error vector_error = pong::Decode("{\"X\":" + std::string(text) + "}", vector);
  float nearest;
  if (std::from_chars(first, last, nearest).ec == std::errc()) {
    FUZZ_CHECK(!vector_error && SameFloat(vector.X, nearest));
  } else if (std::fabs(std::strtod(std::string(text).c_str(), nullptr)) >= 1) {
    FUZZ_CHECK(vector_error);  // past the largest float; tiny values round to 0 or subnormals
  }

  std::shared_ptr<const pong::ScoreTable> table;
  const support::Error table_error = pong::Decode("{\"a\":" + std::string(text) + "}", table);
  std::int64_t exact;
  const bool integer = text.find_first_of(".eE") == std::string_view::npos;
  if (integer && std::from_chars(first, last, exact).ec == std::errc()) {
    FUZZ_CHECK(!table_error && table && table->at("a") == exact);
  } else {
    FUZZ_CHECK(table_error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  json::AnyValue any;
  const bool one_value = !json::Decode(text, any);
  const std::string spaced = fuzz::WithWhiteSpace(text);
  FUZZ_CHECK(!json::Decode(spaced, any) == one_value);
  const Scanned whole = ScanInPieces(text, text.size() + 1, text.size() + 1);
  FUZZ_CHECK(ScannerSeesOneValue(whole, text) == one_value);
  // Where the pieces end must not matter: only the end of a read ends a top-level number.
  const Scanned pieces = ScanInPieces(text, size % 7 + 1, 7);
  FUZZ_CHECK(pieces.status == whole.status && pieces.used == whole.used);

  if (one_value && (text.front() == '-' || (text.front() >= '0' && text.front() <= '9'))) {
    CheckNumber(text);
  }

  const pong::Vector vector{1.5f, -2};
  CheckDecode(text, spaced, one_value, vector);
  CheckDecode(text, spaced, one_value, pong::Ball{vector, vector});
  CheckDecode(text, spaced, one_value, pong::Player{{}, vector, vector});
  pong::GameState state;
  state.Message = "sentinel";
  state.Score = std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"s", 7}});
  state.Ball.Vel = vector;
  CheckDecode(text, spaced, one_value, state);
  CheckDecode(text, spaced, one_value, pong::StateUpdate{"sentinel", std::string("\x01")});
  CheckDecode(text, spaced, one_value, state.Score);
  return 0;
}
