// Plays a stream from the game server into a game session as the connection task does (reads
// of at most 512 bytes, cut into records by the framer), drawing each update into memory, and
// checks what the player sees: every drawing is the reset and two paddle lines whose numbers
// read back as exactly the paddles' coordinates, a chunk that is no record shows the error
// note, the state stays encodable, the seat, once Player1, stays so, and white space added
// between the record's tokens changes nothing the session holds.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/reads.hpp"
#include "fuzz/white_space.hpp"
#include "internal/client/game_session.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/pong/pong.hpp"
#include "internal/renderer/renderer.hpp"
#include "internal/support/debug_log.hpp"

namespace {

bool SameFloat(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool ReadsBackAs(std::string_view text, float want) {
  if (std::isnan(want)) return text == "NaN";
  if (std::isinf(want)) return text == (want > 0 ? "+Inf" : "-Inf");
  float got;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), got);
  return error == std::errc() && end == text.data() + text.size() && SameFloat(got, want);
}

// "<label> <X> <Y>\n" for the paddle at `pos`.
bool ShowsPaddle(std::string_view line, std::string_view label, const pong::Vector& pos) {
  if (!line.starts_with(label) || !line.ends_with('\n')) return false;
  line.remove_prefix(label.size());
  line.remove_suffix(1);
  if (!line.starts_with(' ')) return false;
  line.remove_prefix(1);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  return ReadsBackAs(line.substr(0, space), pos.X) && ReadsBackAs(line.substr(space + 1), pos.Y);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  support::debug_log::Enable();  // the entries quote server bytes: that path is fuzzed too
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::vector<std::string> reads = fuzz::SplitIntoReads(input, 512);

  int drawings = 0;
  client::GameSession session([&](const pong::GameState& state) {
    ++drawings;
    const std::array<std::string, 3> frames = renderer::Frames(state);
    FUZZ_CHECK(frames[0] ==
               "\x1b"
               "c");
    FUZZ_CHECK(ShowsPaddle(frames[1], "Player 1", state.Player1.Pos));
    FUZZ_CHECK(ShowsPaddle(frames[2], "Player 2", state.Player2.Pos));
  });

  client::GameSession spaced_session([](const pong::GameState&) {});

  json::StreamFramer framer = pong::RecordFramer();
  bool was_player1 = false;
  for (const std::string& read : reads) {
    framer.Push(read, [&](std::string_view chunk, json::ChunkKind kind) {
      drawings = 0;
      session.stateUpdateHandler(chunk);
      const client::GameSession::Snapshot now = session.Current();
      FUZZ_CHECK(!pong::Encode(now.state).error);
      FUZZ_CHECK(now.isPlayer1 || !was_player1);
      spaced_session.stateUpdateHandler(fuzz::WithWhiteSpace(chunk));
      const client::GameSession::Snapshot spaced = spaced_session.Current();
      FUZZ_CHECK(spaced.isPlayer1 == now.isPlayer1);
      FUZZ_CHECK(pong::Encode(spaced.state).value == pong::Encode(now.state).value);
      was_player1 = now.isPlayer1;
      FUZZ_CHECK(drawings <= 1);
      pong::StateUpdate update;
      if (kind != json::ChunkKind::kMessage || pong::Decode(chunk, update)) {
        FUZZ_CHECK(drawings == 1 && now.state.Message == "An error has occured ");
      }
    });
  }
  return 0;
}
