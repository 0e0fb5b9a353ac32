#include "cmd/client/lobby_tasks.hpp"

#include <unistd.h>

#include <array>
#include <optional>
#include <thread>

#include "cmd/client/game_start_wait.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/support/console.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/fatal.hpp"
#include "internal/support/fields.hpp"
#include "internal/support/io.hpp"

namespace quarbel {
namespace {

constexpr std::size_t kBufferSize = 1024;  // bytes: one typed line, or one read of the lobby

// The oldest interrupt queued, if any. Words that a game will not start are left over from an
// invited player's wait that has ended already; they answer nothing.
std::optional<client::InterrupterMessage> NextInterrupt(LobbySession& session) {
  while (std::optional<QueuedInterrupt> queued = session.interrupter.TryTake()) {
    if (!queued->interrupt.InterruptType.empty()) return std::move(queued->interrupt);
  }
  return std::nullopt;
}

}  // namespace

void readLobbyInput(LobbySession& session) {
  std::array<char, kBufferSize> buf;
  for (;;) {
    auto read = support::ReadFd(STDIN_FILENO, buf);
    if (read.error) support::Fatal("Bro your input wack as fuck");
    const std::string_view input(buf.data(), read.value - 1);
    const std::vector<std::string> args = support::Fields(input);

    std::optional<client::InterrupterMessage> interrupt = NextInterrupt(session);
    support::Result<std::string> result;
    if (interrupt) {
      result = client::HandleInterruptInput(*interrupt, args, session.username);
      if (result.error) result = client::HandleUserInput(args, session.username);
    } else {
      result = client::HandleUserInput(args, session.username);
    }

    if (result.error == support::EndOfInput()) session.exit.Send("");
    if (result.error) {
      support::console::Println(result.error);
      continue;
    }
    if (result.value.empty()) continue;
    const auto type = static_cast<unsigned char>(result.value[0]);
    const bool accepting = interrupt && type == lobby::Accept;
    if (accepting) {
      // Told before the acceptance leaves, so the lobby's answer always finds the wait.
      BeginGameStartWait(session, interrupt->Content);
      support::console::Println("Waiting for the game to start...");
    }
    session.egress.Send(std::move(result.value));
    if (!interrupt) continue;
    if (accepting) {
      support::debug_log::Debug("Closing input handler with accept or disconnect message");
      if (AwaitGameStart(session, kGameStartTimeout)) return;
      continue;
    }
    if (type == lobby::StartGame) {
      support::debug_log::Debug(
          "closing input handler with start_game message and sending exit signal");
      session.exit.Send(interrupt->Content);
      return;
    }
  }
}

void dispatchLobbyMessages(LobbySession& session) {
  std::optional<std::string> awaited;  // the inviting player, while the invited player waits
  for (;;) {
    std::string chunk = session.ingress.Take();
    while (std::optional<std::optional<std::string>> change = session.awaited_inviter.TryTake()) {
      awaited = std::move(*change);
    }
    auto handled = client::HandleServerMessage(chunk);
    if (handled.error) support::Fatal("Error handling server message disconnecting...");
    const auto type = static_cast<std::uint8_t>(chunk[0]);
    if (!handled.value.InterruptType.empty()) {
      session.interrupter.Send({std::move(handled.value), type});
    } else if (awaited && EndsGameStartWait(chunk, *awaited)) {
      // Queued only while someone waits, and once per wait: the waiting task takes it.
      session.interrupter.Send({{}, type});
      awaited.reset();
    }
  }
}

void writeLobbyMessages(LobbySession& session) {
  for (;;) {
    std::string message = session.egress.Take();
    support::debug_log::Debug("writing egress message to server",
                              {support::debug_log::Bytes("message", message)});
    if (support::SendAll(session.conn.get(), message)) {
      support::Fatal("Server disconnected, sorry...");
    }
    if (static_cast<unsigned char>(message[0]) == lobby::StartGame) {
      support::debug_log::Debug("closing network writer ");
      return;
    }
  }
}

void readLobbyConnection(LobbySession& session) {
  std::array<char, kBufferSize> buf;
  // The stream keeps no write boundaries: messages may arrive together or in pieces.
  json::StreamFramer framer = lobby::MessageFramer();
  for (;;) {
    auto read = support::ReadFd(session.conn.get(), buf);
    if (read.error) support::Fatal("disconnected from lobby");
    framer.Push(std::string_view(buf.data(), read.value),
                [&](std::string_view chunk) { session.ingress.Send(std::string(chunk)); });
  }
}

void StartLobbyTasks(LobbySession& session) {
  for (void (*task)(LobbySession&) :
       {readLobbyInput, dispatchLobbyMessages, writeLobbyMessages, readLobbyConnection}) {
    std::thread(task, std::ref(session)).detach();
  }
}

}  // namespace quarbel
