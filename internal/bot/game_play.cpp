#include "internal/bot/game_play.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <random>

#include "internal/bot/paddle_pilot.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/pong/pong.hpp"
#include "internal/program/log.hpp"
#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

namespace bot {
namespace {

// A game server silent this long has lost the game (it lets an unpaired player go after 15 s
// by default, and sends each player a record every tick).
constexpr int kGameSilenceSeconds = 90;
// Bytes of one read; the game's records are far smaller.
constexpr std::size_t kReadBytes = 4096;

}  // namespace

void PlayGame(const program::HostPort& game_server, const std::string& name, const Skill& skill,
              const std::string& game_id, const std::function<void()>& paired) {
  auto conn = support::tcp::Dial(game_server.Text());
  if (conn.error) {
    program::LogWarn("cannot reach the game server",
                     {{"game", game_id}, {"error", conn.error.Text()}});
    return;
  }
  const int fd = conn.value.get();
  const timeval silence{kGameSilenceSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
  if (const auto error = support::SendAll(fd, game_id + ":" + name)) {
    program::LogWarn("cannot join the game", {{"game", game_id}, {"error", error.Text()}});
    return;
  }
  PaddlePilot pilot(skill, std::random_device{}());
  json::StreamFramer framer = pong::RecordFramer();
  std::array<char, kReadBytes> buffer;
  bool opponent_came = false;
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [start] {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  };
  for (;;) {
    const auto n = support::ReadFd(fd, buffer);
    if (n.error) break;  // the server closes the connection when the game is over
    framer.Push(std::string_view(buffer.data(), n.value), [&](std::string_view record) {
      pong::StateUpdate update;
      if (pong::Decode(record, update)) return;
      if (update.FieldPath == "Names" && !opponent_came) {
        opponent_came = true;
        paired();
      }
      pilot.Take(update, seconds());
    });
    const auto move = pilot.Move(seconds());
    if (!move) continue;
    const auto bytes = pong::Encode(*move);
    if (bytes.error || support::SendAll(fd, bytes.value)) break;
  }
  program::LogInfo(
      "game over",
      {{"game", game_id}, {"paired", opponent_came ? "yes" : "no"}, {"winner", pilot.Winner()}});
}

}  // namespace bot
