#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>

#include "internal/pong/state.hpp"
#include "internal/support/channel.hpp"

namespace client {

// How long a key waits for the writer before giving up, so a stalled game connection never
// freezes the keyboard.
inline constexpr std::chrono::milliseconds kMoveHandOver{100};    // ms per movement record
inline constexpr std::chrono::milliseconds kQuitHandOver{1000};   // ms for the quit record
inline constexpr std::chrono::milliseconds kQuitWriteWait{1000};  // ms for its write to end

// The FieldPath of the quit record; the client sends it for nothing else.
inline constexpr std::string_view kQuitPath = "Winner";

// One game as this client plays it: the local state, the handlers that change it and the
// queues that join the game's tasks.
class GameSession {
 public:
  using RenderFn = std::function<void(const pong::GameState&)>;

  // `render` draws a copy of the state after each applied update (the terminal in the game).
  explicit GameSession(RenderFn render);

  // Applies one record from the game server and draws the state.
  void stateUpdateHandler(std::string_view chunk);
  // Acts on one read of the keyboard: a move, the quit key, or nothing.
  void handleGameInput(std::string_view chunk);

  // Moves the own paddle one step in the local state and returns the movement record that
  // tells the server (what handleGameInput sends for a movement key).
  pong::StateUpdate MoveRecord(bool up);
  // The quit record: "Winner" naming the other player.
  pong::StateUpdate QuitRecord();

  struct Snapshot {
    pong::GameState state;
    bool isPlayer1 = false;
  };
  Snapshot Current();

  support::Channel<pong::StateUpdate> egress{0};  // records for writeGameUpdates
  support::Channel<int> quit{0};                  // the end of the game, taken once by Game
  // The writer's word that the quit record's write has ended (written or failed).
  support::Channel<int> quitWritten{1};

 private:
  void Move(bool up);
  void Quit();

  RenderFn render_;
  std::mutex mu_;  // guards state and isPlayer1 together
  pong::GameState state;
  bool isPlayer1 = false;
};

}  // namespace client
