// Feeds the start of a game connection to the game server's opening-text parser in reads cut
// at random places. Checks that it waits only while no ":" and no "{" has come, and that a
// complete opening text splits the bytes exactly: the game id (not empty, no ":"), ":", the
// user name (no "{"), then the rest for the records, starting at the first "{".

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/reads.hpp"
#include "internal/server/game/opening_text.hpp"

using game_server::OpeningText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::vector<std::string> reads = fuzz::SplitIntoReads(input, 64);

  OpeningText opening;
  std::string stream;
  for (const std::string& read : reads) {
    stream += read;
    std::string_view rest;
    const std::string_view text = std::string_view(stream).substr(0, stream.find('{'));
    switch (opening.Push(read, rest)) {
      case OpeningText::Status::kNeedMore:
        FUZZ_CHECK(stream.find_first_of(":{") == std::string::npos);
        FUZZ_CHECK(stream.size() <= OpeningText::kMaxBytes);
        continue;
      case OpeningText::Status::kInvalid:
        FUZZ_CHECK(text.size() > OpeningText::kMaxBytes || text.find(':') == 0 ||
                   (text.find(':') == std::string_view::npos && text.size() < stream.size()));
        return 0;
      case OpeningText::Status::kComplete:
        FUZZ_CHECK(text.size() <= OpeningText::kMaxBytes);
        FUZZ_CHECK(!opening.GameId().empty());
        FUZZ_CHECK(opening.GameId().find(':') == std::string::npos);
        FUZZ_CHECK(opening.UserName().find('{') == std::string::npos);
        FUZZ_CHECK(rest.empty() || rest.front() == '{');
        FUZZ_CHECK(opening.GameId() + ":" + opening.UserName() + std::string(rest) == stream);
        return 0;
    }
  }
  return 0;
}
