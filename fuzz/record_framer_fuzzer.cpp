// Feeds a byte stream to the game's record framer in reads cut at random places, and checks
// each chunk against the JSON decoder: a record is exactly one value, a malformed chunk cannot
// be one, an oversized chunk passes the limit; and the chunks follow one another in the stream
// with nothing but white space between them, up to the unfinished record, which fits the limit.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/reads.hpp"
#include "internal/json/decode.hpp"
#include "internal/pong/record_framer.hpp"

namespace {

bool IsOneValue(std::string_view json) {
  json::AnyValue any;
  return !json::Decode(json, any);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t limit = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(1, 64)
                                                : pong::RecordFramer::kDefaultLimit;
  const std::vector<std::string> reads = fuzz::SplitIntoReads(input, 128);

  pong::RecordFramer framer(limit);
  std::string stream;
  std::size_t handed_on = 0;  // bytes of the stream that the chunks so far account for
  for (const std::string& read : reads) {
    stream += read;
    framer.Push(read, [&](std::string_view chunk, pong::ChunkKind kind) {
      FUZZ_CHECK(!chunk.empty());
      switch (kind) {
        case pong::ChunkKind::kMessage:
          FUZZ_CHECK(chunk.size() <= limit);
          FUZZ_CHECK(IsOneValue(chunk));
          FUZZ_CHECK(!IsSpace(chunk.front()) && !IsSpace(chunk.back()));
          break;
        case pong::ChunkKind::kMalformed:
          FUZZ_CHECK(!IsOneValue(chunk));
          break;
        case pong::ChunkKind::kOverLimit:
          FUZZ_CHECK(chunk.size() > limit);
          break;
      }
      while (handed_on < stream.size() && IsSpace(stream[handed_on])) ++handed_on;
      FUZZ_CHECK(std::string_view(stream).substr(handed_on, chunk.size()) == chunk);
      handed_on += chunk.size();
    });
    std::size_t unfinished = handed_on;
    while (unfinished < stream.size() && IsSpace(stream[unfinished])) ++unfinished;
    FUZZ_CHECK(stream.size() - unfinished <= limit);
  }
  return 0;
}
