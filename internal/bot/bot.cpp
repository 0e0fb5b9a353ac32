#include "internal/bot/bot.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <random>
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
// A game server silent this long has lost the game (it lets an unpaired player go after 15 s
// by default, and sends each player a record every tick).
constexpr int kGameSilenceSeconds = 90;
// Bytes of one read; the lobby's messages and the game's records are far smaller.
constexpr std::size_t kReadBytes = 4096;

std::string NameMessage(const BotOptions& options) {
  return lobby::Marshal(lobby::NameData{options.name}, lobby::Name).value;
}

// Dials the lobby and sends the bot's name, pausing between tries until one succeeds.
support::UniqueFd JoinLobby(const BotOptions& options) {
  for (;; std::this_thread::sleep_for(kRedialPause)) {
    auto conn = support::tcp::Dial(options.lobby.Text());
    if (conn.error) {
      program::LogWarn("cannot reach the lobby", {{"error", conn.error.Text()}});
      continue;
    }
    if (support::SendAll(conn.value.get(), NameMessage(options))) continue;
    program::LogInfo("joined the lobby",
                     {{"address", options.lobby.Text()}, {"name", options.name}});
    return std::move(conn.value);
  }
}

// Reads the lobby, answering it, until a game starts: its id, or why the connection is lost.
// `framer` holds what an earlier call left unfinished on the same connection.
support::Result<std::string> WaitForGame(int lobby_fd, json::StreamFramer& framer,
                                         const BotOptions& options) {
  std::array<char, kReadBytes> buffer;
  std::string game_id;
  support::Error failed;
  while (game_id.empty() && !failed) {
    const auto n = support::ReadFd(lobby_fd, buffer);
    if (n.error) return {{}, n.error};
    framer.Push(std::string_view(buffer.data(), n.value), [&](std::string_view message) {
      if (!game_id.empty() || failed) return;
      LobbyReaction reaction = ReactToLobby(message, options.name);
      if (reaction.note) program::Log(*reaction.note);
      if (!reaction.reply.empty()) failed = support::SendAll(lobby_fd, reaction.reply);
      game_id = std::move(reaction.game_id);
    });
  }
  if (failed) return {{}, failed};
  return {game_id, {}};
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
  PaddlePilot pilot(options.skill, std::random_device{}());
  json::StreamFramer framer = pong::RecordFramer();
  std::array<char, kReadBytes> buffer;
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [start] {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  };
  for (;;) {
    const auto n = support::ReadFd(fd, buffer);
    if (n.error) break;  // the server closes the connection when the game is over
    framer.Push(std::string_view(buffer.data(), n.value), [&](std::string_view record) {
      pong::StateUpdate update;
      if (!pong::Decode(record, update)) pilot.Take(update, seconds());
    });
    const auto move = pilot.Move(seconds());
    if (!move) continue;
    const auto bytes = pong::Encode(*move);
    if (bytes.error || support::SendAll(fd, bytes.value)) break;
  }
  program::LogInfo("game over", {{"game", game_id}, {"winner", pilot.Winner()}});
}

}  // namespace

void RunBot(const BotOptions& options) {
  for (;; std::this_thread::sleep_for(kRedialPause)) {
    // Kept through the games, as a person's client keeps it, so that the bot never looks gone.
    const support::UniqueFd lobby_conn = JoinLobby(options);
    json::StreamFramer framer = lobby::MessageFramer();
    support::Error lost;
    while (!lost) {
      support::Result<std::string> game = WaitForGame(lobby_conn.get(), framer, options);
      if (game.error) {
        lost = game.error;
        break;
      }
      Play(options, game.value);
      // Its name again tells the lobby that the game is over and the bot can be invited.
      lost = support::SendAll(lobby_conn.get(), NameMessage(options));
    }
    program::LogWarn("lost the lobby", {{"error", lost.Text()}});
  }
}

}  // namespace bot
