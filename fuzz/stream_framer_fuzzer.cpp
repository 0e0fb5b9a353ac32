// Feeds byte streams to the stream framer in reads cut at random places and checks what it
// promises, for both layouts, with messages that decode as records do (lobby: an object or
// null after the type byte; game: a flat object whose texts hold no braces, as paths and base64
// do, for a read of a whole object inside a text would be a record of its own):
// - any bytes: a message chunk is one value (after its type byte), a malformed chunk cannot be
//   one, an oversized chunk passes the limit; records come in stream order and what is kept
//   fits the limit;
// - messages that decode, cut anywhere, come out whole and in order, also with white space
//   added after any of them (then not cut right before a tab or line feed: a read that begins
//   with one and decodes on its own is a message of its own);
// - reads of one message each, decoding or not: every one that decodes comes out unchanged.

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

// Near enough to what the records of the streams take: an object (game), or an object or null
// after a type code 0 to 11 (lobby).
bool IsObject(std::string_view json) {
  const std::size_t start = json.find_first_not_of(" \t\n\r");
  return start != std::string_view::npos && json[start] == '{';
}
bool ObjectOrNull(std::string_view json) {
  const std::size_t start = json.find_first_not_of(" \t\n\r");
  return IsObject(json) ||
         (start != std::string_view::npos &&
          json.substr(start, json.find_last_not_of(" \t\n\r") + 1 - start) == "null");
}
bool LobbyDecodes(std::string_view message) {
  return static_cast<unsigned char>(message[0]) <= 11 && ObjectOrNull(message.substr(1));
}

json::StreamFramer Framer(Layout layout, std::size_t limit = json::StreamFramer::kDefaultLimit) {
  return json::StreamFramer(layout, layout == Layout::kValues ? IsObject : LobbyDecodes, limit);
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

std::string String(FuzzedDataProvider& input, bool braces = true) {
  std::string s = "\"";
  for (const char c : input.ConsumeRandomLengthString(8)) {
    if (!braces && (c == '{' || c == '}')) {
      s += '_';
    } else if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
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

// A game record: a flat object of texts, nulls and numbers.
std::string Record(FuzzedDataProvider& input) {
  std::string record = "{";
  for (int n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
    if (record.size() > 1) record += ",";
    record += String(input, false) + ":";
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        record += String(input, false);
        break;
      case 1:
        record += "null";
        break;
      default:
        record += std::to_string(input.ConsumeIntegral<int>());
        break;
    }
  }
  return record + "}";
}

// A message that decodes: a game record, or an object or null after a type code 0 to 11.
std::string Message(FuzzedDataProvider& input, Layout layout) {
  if (layout == Layout::kValues) return Record(input);
  std::string message(1, static_cast<char>(input.ConsumeIntegralInRange<int>(0, 11)));
  std::string value = Value(input, 0);
  if (!ObjectOrNull(value)) value = input.ConsumeBool() ? "null" : "{\"k\":" + value + "}";
  return message + value;
}

// Cuts `stream` into reads at offsets the input chooses; with `lobby_spaced`, never right
// before a tab or line feed.
std::vector<std::string> Cut(FuzzedDataProvider& input, const std::string& stream,
                             bool lobby_spaced) {
  std::vector<std::string> reads;
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t size = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    while (lobby_spaced && at + size < stream.size() &&
           (stream[at + size] == '\t' || stream[at + size] == '\n')) {
      ++size;
    }
    reads.push_back(stream.substr(at, size));
    at += size;
  }
  return reads;
}

std::vector<std::string> Frame(Layout layout, const std::vector<std::string>& reads) {
  json::StreamFramer framer = Framer(layout);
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
  json::StreamFramer framer = Framer(layout, limit);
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
  for (const bool with_space : {false, true}) {
    const std::string& stream = with_space ? spaced : plain;
    const bool lobby_spaced = with_space && layout == Layout::kTypeByteThenValue;
    const std::vector<std::string> chunks = Frame(layout, Cut(input, stream, lobby_spaced));
    FUZZ_CHECK(chunks.size() == messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      FUZZ_CHECK(WithoutTrailingSpace(chunks[i]) == messages[i]);
    }
  }
}

void OneMessagePerRead(FuzzedDataProvider& input, Layout layout) {
  json::StreamFramer framer = Framer(layout);
  while (input.remaining_bytes() > 0) {
    const bool decodes = input.ConsumeBool();
    std::string read = decodes ? Message(input, layout) : input.ConsumeRandomLengthString(16);
    if (read.empty()) continue;
    std::vector<std::string> chunks;
    framer.Push(read, [&](std::string_view chunk) { chunks.emplace_back(chunk); });
    if (decodes) FUZZ_CHECK(!chunks.empty() && chunks.back() == read);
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
      OneMessagePerRead(input, layout);
      break;
  }
  return 0;
}
