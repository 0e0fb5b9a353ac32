#include "cmd/client/game_start_wait.hpp"

#include <optional>
#include <string>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/support/console.hpp"
#include "internal/support/debug_log.hpp"

namespace quarbel {
namespace {

// Only readLobbyInput sends on this channel, so once it has taken back what the dispatcher
// has not seen yet, there is room: the newest word replaces an older one and never blocks.
void TellDispatcher(LobbySession& session, std::optional<std::string> inviter) {
  while (session.awaited_inviter.TryTake()) {
  }
  session.awaited_inviter.Send(std::move(inviter));
}

}  // namespace

bool EndsGameStartWait(std::string_view message, std::string_view inviter) {
  if (message.empty()) return false;
  switch (static_cast<unsigned char>(message[0])) {
    case lobby::Error:
      return true;
    case lobby::Disconnect: {
      const auto gone = lobby::Unmarshal<lobby::DisconnectData>(message);
      return !gone.error && gone.value.From == inviter;
    }
    default:
      return false;
  }
}

void BeginGameStartWait(LobbySession& session, std::string_view inviter) {
  TellDispatcher(session, std::string(inviter));
}

bool AwaitGameStart(LobbySession& session, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::optional<std::string> game_id;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    std::optional<QueuedInterrupt> queued = session.interrupter.TakeFor(left);
    if (!queued || queued->interrupt.InterruptType.empty()) break;  // no game, or no time left
    if (queued->interrupt.InterruptType != "start_game") continue;
    if (queued->from_type != lobby::StartGame) {
      support::debug_log::Debug("dropping an acceptance while waiting for the game to start",
                                {support::debug_log::Text("game_id", queued->interrupt.Content)});
      continue;
    }
    game_id = std::move(queued->interrupt.Content);
    break;
  }
  TellDispatcher(session, std::nullopt);
  if (!game_id) {
    support::console::Println("The game did not start.");
    return false;
  }
  session.exit.Send(std::move(*game_id));
  return true;
}

}  // namespace quarbel
