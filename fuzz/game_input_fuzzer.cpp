// Presses keys in a game session (chunks of 1 to 3 bytes, as the keyboard task reads them),
// now and then moving the paddles or taking the seat by a server record, with stand-ins for
// the writer and the game's end on the other side of the queues. Checks what each press may
// do: send nothing and change nothing; or move the own paddle by exactly one step and send
// its new position; or concede to the other player and end the game.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/check.hpp"
#include "internal/client/game_session.hpp"
#include "internal/pong/pong.hpp"
#include "internal/support/channel.hpp"
#include "internal/support/debug_log.hpp"

namespace {

constexpr std::string_view kMarker("\0marker", 7);  // no FieldPath of the game holds a NUL
constexpr std::string_view kStop("\0stop", 5);

bool SameFloat(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The far side of egress and quit: takes what the session sends, as the writer and Game do,
// and lets the fuzzer wait until everything sent so far has been seen.
class FarSide {
 public:
  explicit FarSide(client::GameSession& session)
      : session_(session), writer_([this] { Write(); }), game_([this] { End(); }) {}
  ~FarSide() {
    session_.egress.Send({std::string(kStop), std::nullopt});
    session_.quit.Send(-1);
    writer_.join();
    game_.join();
  }

  // What the session sent since the last call: its records and its quit signals.
  struct Sent {
    std::vector<pong::StateUpdate> records;
    int quits = 0;
  };
  Sent TakeSent() {
    session_.egress.Send({std::string(kMarker), std::nullopt});
    synced_.Take();
    session_.quit.Send(0);
    synced_.Take();
    std::lock_guard lock(mu_);
    return std::exchange(sent_, {});
  }

 private:
  void Write() {
    for (;;) {
      pong::StateUpdate record = session_.egress.Take();
      if (record.FieldPath == kStop) return;
      if (record.FieldPath == kMarker) {
        synced_.Send(1);
        continue;
      }
      if (record.FieldPath == client::kQuitPath) {
        session_.quitWritten.SendFor(1, std::chrono::milliseconds(0));
      }
      std::lock_guard lock(mu_);
      sent_.records.push_back(std::move(record));
    }
  }
  void End() {
    for (;;) {
      const int value = session_.quit.Take();
      if (value < 0) return;
      if (value == 0) {
        synced_.Send(1);
        continue;
      }
      std::lock_guard lock(mu_);
      ++sent_.quits;
    }
  }

  client::GameSession& session_;
  support::Channel<int> synced_{0};
  std::mutex mu_;
  Sent sent_;
  std::thread writer_;
  std::thread game_;
};

const pong::Vector& Own(const client::GameSession::Snapshot& s) {
  return s.isPlayer1 ? s.state.Player1.Pos : s.state.Player2.Pos;
}
const pong::Vector& Other(const client::GameSession::Snapshot& s) {
  return s.isPlayer1 ? s.state.Player2.Pos : s.state.Player1.Pos;
}

// A record from the server that seats this client or puts a paddle somewhere.
std::string ServerRecord(FuzzedDataProvider& input) {
  pong::StateUpdate update;
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      update = {"isPlayer1", std::string(1, input.ConsumeIntegral<char>())};
      break;
    default: {
      pong::Player player;
      player.Pos = {0, input.ConsumeFloatingPoint<float>()};
      update = {input.ConsumeBool() ? "Player1" : "Player2", pong::Encode(player).value};
      break;
    }
  }
  return pong::Encode(update).value;
}

void CheckPress(const client::GameSession::Snapshot& before, const FarSide::Sent& sent,
                const client::GameSession::Snapshot& after) {
  FUZZ_CHECK(sent.records.size() <= 1);
  FUZZ_CHECK(SameFloat(Other(before).Y, Other(after).Y));
  FUZZ_CHECK(SameFloat(Own(before).X, Own(after).X));
  if (sent.records.empty()) {
    FUZZ_CHECK(sent.quits == 0 && SameFloat(Own(before).Y, Own(after).Y));
    return;
  }
  const pong::StateUpdate& record = sent.records.front();
  if (record.FieldPath == client::kQuitPath) {
    FUZZ_CHECK(sent.quits == 1);
    FUZZ_CHECK(record.Value == (before.isPlayer1 ? "Player2" : "Player1"));
    FUZZ_CHECK(SameFloat(Own(before).Y, Own(after).Y));
    return;
  }
  FUZZ_CHECK(sent.quits == 0);
  FUZZ_CHECK(record.FieldPath == (before.isPlayer1 ? "Player1.Pos" : "Player2.Pos"));
  const float y = Own(after).Y;
  FUZZ_CHECK(SameFloat(y, Own(before).Y + 1) || SameFloat(y, Own(before).Y - 1));
  FUZZ_CHECK(record.Value.has_value());
  pong::Vector sent_pos{-1, -1};
  FUZZ_CHECK(!pong::Decode(*record.Value, sent_pos));
  FUZZ_CHECK(SameFloat(sent_pos.X, 0) && SameFloat(sent_pos.Y, y));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  support::debug_log::Enable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  client::GameSession session([](const pong::GameState&) {});
  FarSide far_side(session);
  while (input.remaining_bytes() > 0) {
    const std::uint8_t op = input.ConsumeIntegral<std::uint8_t>();
    if (op >= 0xf0) {
      session.stateUpdateHandler(ServerRecord(input));
      continue;
    }
    const std::string chunk = input.ConsumeBytesAsString(1 + op % 3);
    if (chunk.empty()) break;
    const client::GameSession::Snapshot before = session.Current();
    session.handleGameInput(chunk);
    const FarSide::Sent sent = far_side.TakeSent();
    CheckPress(before, sent, session.Current());
  }
  return 0;
}
