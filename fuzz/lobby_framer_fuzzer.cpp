// Feeds a byte stream to the lobby framer in reads cut at random places, and checks each chunk
// against the JSON decoder: a message is a type byte and exactly one value, a malformed chunk
// cannot be one, an oversized chunk passes the limit; and the chunks, put together, are the
// stream's bytes up to the unfinished message, which fits the limit.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/reads.hpp"
#include "internal/json/decode.hpp"
#include "internal/lobby/lobby_framer.hpp"

namespace {

bool IsOneValue(std::string_view json) {
  json::AnyValue any;
  return !json::Decode(json, any);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A small limit now and then, so that messages pass it.
  const std::size_t limit = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(1, 64)
                                                : lobby::Framer::kDefaultLimit;
  const std::vector<std::string> reads = fuzz::SplitIntoReads(input, 128);

  lobby::Framer framer(limit);
  std::string stream;
  std::string chunks;
  for (const std::string& read : reads) {
    stream += read;
    framer.Push(read, [&](std::string_view chunk, lobby::ChunkKind kind) {
      FUZZ_CHECK(!chunk.empty());
      switch (kind) {
        case lobby::ChunkKind::kMessage:
          FUZZ_CHECK(chunk.size() <= limit);
          FUZZ_CHECK(IsOneValue(chunk.substr(1)));
          break;
        case lobby::ChunkKind::kMalformed:
          FUZZ_CHECK(!IsOneValue(chunk.substr(1)));
          break;
        case lobby::ChunkKind::kOverLimit:
          FUZZ_CHECK(chunk.size() > limit);
          break;
      }
      chunks += chunk;
    });
    FUZZ_CHECK(std::string_view(stream).starts_with(chunks));
    FUZZ_CHECK(stream.size() - chunks.size() <= limit);
  }
  return 0;
}
