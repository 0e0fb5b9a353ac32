#include "internal/bot/bot.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "internal/bot/lobby_reaction.hpp"
#include "internal/bot/paddle_pilot.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/pong/pong.hpp"
#include "internal/program/log.hpp"
#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

namespace bot {
namespace {

// Pause before dialling the lobby again after it was lost or refused the bot.
constexpr std::chrono::seconds kRedialPause{2};
// A game server silent this long has lost the game (it drops an unpaired player after 60 s).
constexpr int kGameSilenceSeconds = 90;
// Bytes of one read; the lobby's messages and the game's records are far smaller.
constexpr std::size_t kReadBytes = 4096;

// Stays in the lobby until a game starts, redialling as needed; returns its id. The lobby
// connection closes on return, so the lobby sees the bot leave while it plays.
std::string WaitForGame(const BotOptions& options) {
  std::array<char, kReadBytes> buffer;
  for (;; std::this_thread::sleep_for(kRedialPause)) {
    auto conn = support::tcp::Dial(options.lobby.Text());
    if (conn.error) {
      program::LogWarn("cannot reach the lobby", {{"error", conn.error.Text()}});
      continue;
    }
    const auto name = lobby::Marshal(lobby::NameData{options.name}, lobby::Name);
    if (support::SendAll(conn.value.get(), name.value)) continue;
    program::LogInfo("joined the lobby",
                     {{"address", options.lobby.Text()}, {"name", options.name}});
    json::StreamFramer framer(json::Layout::kTypeByteThenValue);
    std::string game_id;
    support::Error failed;
    while (game_id.empty() && !failed) {
      const auto n = support::ReadFd(conn.value.get(), buffer);
      if (n.error) {
        failed = n.error;
        break;
      }
      framer.Push(std::string_view(buffer.data(), n.value), [&](std::string_view message) {
        if (!game_id.empty() || failed) return;
        LobbyReaction reaction = ReactToLobby(message, options.name);
        if (reaction.note) program::Log(*reaction.note);
        if (!reaction.reply.empty()) failed = support::SendAll(conn.value.get(), reaction.reply);
        game_id = std::move(reaction.game_id);
      });
    }
    if (!game_id.empty()) return game_id;
    program::LogWarn("lost the lobby", {{"error", failed.Text()}});
  }
}

void Play(const BotOptions& options, const std::string& game_id) {
  auto conn = support::tcp::Dial(options.game.Text());
  if (conn.error) {
    program::LogWarn("cannot reach the game server", {{"error", conn.error.Text()}});
    return;
  }
  const int fd = conn.value.get();
  const timeval silence{kGameSilenceSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
  if (const auto error = support::SendAll(fd, game_id + ":" + options.name)) {
    program::LogWarn("cannot join the game", {{"game", game_id}, {"error", error.Text()}});
    return;
  }
  PaddlePilot pilot;
  json::StreamFramer framer(json::Layout::kValues);
  std::array<char, kReadBytes> buffer;
  auto last_move = std::chrono::steady_clock::now();
  for (;;) {
    const auto n = support::ReadFd(fd, buffer);
    if (n.error) break;  // the server closes the connection when the game is over
    framer.Push(std::string_view(buffer.data(), n.value), [&](std::string_view record) {
      pong::StateUpdate update;
      if (!pong::Decode(record, update)) pilot.Take(update);
    });
    const auto now = std::chrono::steady_clock::now();
    const auto move = pilot.Move(std::chrono::duration<float>(now - last_move).count());
    if (!move) continue;
    last_move = now;
    const auto bytes = pong::Encode(*move);
    if (bytes.error || support::SendAll(fd, bytes.value)) break;
  }
  program::LogInfo("game over", {{"game", game_id}, {"winner", pilot.Winner()}});
}

}  // namespace

void RunBot(const BotOptions& options) {
  for (;;) Play(options, WaitForGame(options));
}

}  // namespace bot
