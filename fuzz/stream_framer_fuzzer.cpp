// Feeds byte streams to the stream framer in reads cut at random places and checks what it
// promises, for both layouts:
// - any bytes: a message chunk is one value (after its type byte), a malformed chunk cannot be
//   one, an oversized chunk passes the limit; records come in stream order and what is kept
//   fits the limit;
// - well-formed messages, cut anywhere, come out whole and in order, also with white space
//   added after any of them;
// - reads of one message each, well-formed or not: every well-formed one comes out unchanged
//   (lobby type bytes; a tab or line feed may continue a broken read before it, so those are
//   checked after a well-formed read only).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.hpp"
#include "fuzz/reads.hpp"
#include "internal/json/decode.hpp"
#include "internal/json/stream_framer.hpp"

namespace {

using json::ChunkKind;
using json::Layout;

bool IsOneValue(std::string_view json) {
  json::AnyValue any;
  return !json::Decode(json, any);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Without the white space at its end; a lobby message may begin with a tab or line feed.
std::string_view WithoutTrailingSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string Space(FuzzedDataProvider& input) {
  static constexpr char kSpace[] = {' ', '\n', '\r', '\t'};
  std::string space(input.ConsumeIntegralInRange<std::size_t>(0, 3), ' ');
  for (char& c : space) c = kSpace[input.ConsumeIntegralInRange<int>(0, 3)];
  return space;
}

std::string String(FuzzedDataProvider& input) {
  std::string s = "\"";
  for (const char c : input.ConsumeRandomLengthString(8)) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
      s += "\\u00";
      s += "0123456789abcdef"[(c >> 4) & 0xF];
      s += "0123456789abcdef"[c & 0xF];
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// A compact JSON value that is not a bare number, which the end of a read would cut short.
std::string Value(FuzzedDataProvider& input, int depth) {
  switch (input.ConsumeIntegralInRange<int>(0, depth > 3 ? 2 : 4)) {
    case 0:
      return String(input);
    case 1: {
      static constexpr const char* kLiterals[] = {"true", "false", "null"};
      return kLiterals[input.ConsumeIntegralInRange<int>(0, 2)];
    }
    case 2:
      return "{}";
    case 3: {
      std::string object = "{";
      for (int n = input.ConsumeIntegralInRange<int>(1, 3); n > 0; --n) {
        object += String(input) + ":";
        object += input.ConsumeBool() ? std::to_string(input.ConsumeIntegral<int>())
                                      : Value(input, depth + 1);
        object += n > 1 ? "," : "}";
      }
      return object;
    }
    default: {
      std::string array = "[";
      for (int n = input.ConsumeIntegralInRange<int>(1, 3); n > 0; --n) {
        array += input.ConsumeBool() ? "-1.5e3" : Value(input, depth + 1);
        array += n > 1 ? "," : "]";
      }
      return array;
    }
  }
}

std::string Message(FuzzedDataProvider& input, Layout layout) {
  std::string message;
  if (layout == Layout::kTypeByteThenValue) {
    message += static_cast<char>(input.ConsumeIntegralInRange<int>(0, 11));
  }
  return message + Value(input, 0);
}

// Cuts `stream` into reads at offsets the input chooses.
std::vector<std::string> Cut(FuzzedDataProvider& input, const std::string& stream) {
  std::vector<std::string> reads;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    reads.push_back(stream.substr(at, size));
    at += size;
  }
  return reads;
}

std::vector<std::string> Frame(Layout layout, const std::vector<std::string>& reads) {
  json::StreamFramer framer(layout);
  std::vector<std::string> chunks;
  for (const std::string& read : reads) {
    framer.Push(read, [&](std::string_view chunk) { chunks.emplace_back(chunk); });
  }
  return chunks;
}

void AnyBytes(FuzzedDataProvider& input, Layout layout) {
  const std::size_t limit = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(1, 64)
                                                : json::StreamFramer::kDefaultLimit;
  const bool lobby = layout == Layout::kTypeByteThenValue;
  json::StreamFramer framer(layout, limit);
  std::string stream;
  std::size_t handed_on = 0;  // records: bytes of the stream that the chunks account for
  for (const std::string& read : fuzz::SplitIntoReads(input, 128)) {
    stream += read;
    framer.Push(read, [&](std::string_view chunk, ChunkKind kind) {
      FUZZ_CHECK(!chunk.empty());
      switch (kind) {
        case ChunkKind::kMessage:
          FUZZ_CHECK(IsOneValue(chunk.substr(lobby ? 1 : 0)));
          break;
        case ChunkKind::kMalformed:
          FUZZ_CHECK(!IsOneValue(chunk.substr(lobby ? 1 : 0)));
          break;
        case ChunkKind::kOverLimit:
          FUZZ_CHECK(chunk.size() > limit);
          break;
      }
      if (lobby) return;
      // Records follow one another in the stream with nothing but white space between.
      while (handed_on < stream.size() && IsSpace(stream[handed_on])) ++handed_on;
      FUZZ_CHECK(std::string_view(stream).substr(handed_on, chunk.size()) == chunk);
      handed_on += chunk.size();
    });
    if (!lobby) {
      while (handed_on < stream.size() && IsSpace(stream[handed_on])) ++handed_on;
      FUZZ_CHECK(stream.size() - handed_on <= limit);
    }
  }
}

void WellFormed(FuzzedDataProvider& input, Layout layout) {
  std::vector<std::string> messages;
  std::string plain;
  std::string spaced;
  while (input.remaining_bytes() > 0 && messages.size() < 32) {
    messages.push_back(Message(input, layout));
    plain += messages.back();
    spaced += messages.back() + Space(input);
  }
  // A tab or line feed at the end of a read may go on with the message before it too.
  for (const std::string& stream : {plain, spaced}) {
    const std::vector<std::string> chunks = Frame(layout, Cut(input, stream));
    FUZZ_CHECK(chunks.size() == messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      FUZZ_CHECK(WithoutTrailingSpace(chunks[i]) == messages[i]);
    }
  }
}

void OneMessagePerRead(FuzzedDataProvider& input) {
  json::StreamFramer framer(Layout::kTypeByteThenValue);
  bool after_well_formed = true;
  while (input.remaining_bytes() > 0) {
    const bool well_formed = input.ConsumeBool();
    std::string read = well_formed ? Message(input, Layout::kTypeByteThenValue)
                                   : input.ConsumeRandomLengthString(16);
    if (read.empty()) continue;
    const bool type_space = IsSpace(read.front());
    std::vector<std::string> chunks;
    framer.Push(read, [&](std::string_view chunk) { chunks.emplace_back(chunk); });
    if (well_formed && (after_well_formed || !type_space)) {
      FUZZ_CHECK(!chunks.empty() && chunks.back() == read);
    }
    after_well_formed = well_formed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Layout layout = input.ConsumeBool() ? Layout::kTypeByteThenValue : Layout::kValues;
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      AnyBytes(input, layout);
      break;
    case 1:
      WellFormed(input, layout);
      break;
    default:
      OneMessagePerRead(input);
      break;
  }
  return 0;
}
