// Feeds the start of a game connection to the game server's opening-text parser in reads cut
// at random places. Checks that it waits only while no ":" and no "{" has come, that it refuses
// only what is no player's and no spectator's text, and that a complete opening text splits the
// bytes exactly: the game id (not empty, no ":"), ":", then the user name (1 to 32 bytes, no
// ":" or "{") or the spectator's ":watch", then the rest for the records, from the first "{".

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
      case OpeningText::Status::kInvalid: {
        FUZZ_CHECK(!opening.Problem().empty());
        const std::size_t colon = text.find(':');
        const std::string_view name = colon == std::string_view::npos ? "" : text.substr(colon + 1);
        const bool a_name = !name.empty() && name.size() <= OpeningText::kMaxNameBytes &&
                            name.find(':') == std::string_view::npos;
        FUZZ_CHECK(
            text.size() > OpeningText::kMaxBytes || colon == 0 ||
            (colon == std::string_view::npos && text.size() < stream.size()) ||
            (colon != std::string_view::npos && !a_name && name != OpeningText::kWatchSuffix));
        return 0;
      }
      case OpeningText::Status::kComplete: {
        FUZZ_CHECK(text.size() <= OpeningText::kMaxBytes);
        FUZZ_CHECK(!opening.GameId().empty());
        FUZZ_CHECK(opening.GameId().find(':') == std::string::npos);
        const std::string& name = opening.UserName();
        FUZZ_CHECK(opening.IsSpectator() ? name.empty()
                                         : !name.empty() && name.size() <= 32 &&
                                               name.find_first_of(":{") == std::string::npos);
        FUZZ_CHECK(rest.empty() || rest.front() == '{');
        const std::string after_id =
            opening.IsSpectator() ? std::string(OpeningText::kWatchSuffix) : name;
        FUZZ_CHECK(opening.GameId() + ":" + after_id + std::string(rest) == stream);
        return 0;
      }
    }
  }
  return 0;
}
