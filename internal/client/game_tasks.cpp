/*
 * Provides the loops that join a game session to its descriptors. Bytes from the connection are
 * framed into records for the session, and records from egress are encoded and written back.
 * Keyboard reads pass through the keys queue to a separate handler, so a move that waits for the
 * writer does not stop the reading.
 */
#include "internal/client/game_tasks.hpp"

#include <array>
#include <string>
#include <string_view>

#include "internal/json/stream_framer.hpp"
#include "internal/pong/pong.hpp"
#include "internal/support/console.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/io.hpp"

namespace client {
namespace {

constexpr std::size_t kConnectionReadSize = 512;  // bytes per read of the game connection
constexpr std::size_t kKeyboardReadSize = 3;      // bytes per key read: an arrow key is three

}  // namespace

void readGameConnection(GameSession& session, int conn) {
  std::array<char, kConnectionReadSize> buf;
  // Lives outside the loop because it keeps the unfinished part of a record between reads.
  json::StreamFramer framer = pong::RecordFramer();
  for (;;) {
    support::Result<std::size_t> n = support::ReadFd(conn, buf);
    if (n.error) {
      support::debug_log::Debug("failed to read from game connection...");
      session.quit.Send(1);
      return;
    }
    framer.Push(std::string_view(buf.data(), n.value),
                [&](std::string_view record) { session.stateUpdateHandler(record); });
  }
}

void writeGameUpdates(GameSession& session, int conn) {
  std::string encoded;  // reused: a record's bytes live only until its write returns
  for (;;) {
    pong::StateUpdate update = session.egress.Take();
    encoded.clear();
    if (pong::AppendEncoded(encoded, update)) {
      support::debug_log::Debug("failed to unmarhal game update message from server");
    } else if (support::SendAll(conn, encoded)) {
      support::debug_log::Debug("failed to write to game connection...");
    }
    // Sent after a failed write too, as Quit waits for the end of the write, not its success. The
    // zero wait keeps the writer from blocking.
    if (update.FieldPath == kQuitPath) session.quitWritten.SendFor(1, std::chrono::milliseconds(0));
  }
}

void readKeyboard(GameSession& session, int in) {
  std::array<char, kKeyboardReadSize> buf;
  for (;;) {
    support::Result<std::size_t> n = support::ReadFd(in, buf);
    if (n.error) {
      support::console::Println("Error reading from stdin", n.error);
      return;
    }
    const std::string_view chunk(buf.data(), n.value);
    // Copied because the next read overwrites buf.
    session.keys.Send(std::string(chunk));
    if (!IsQuitKey(chunk)) continue;
    // A "q" may sit in the queue behind a move that is blocked; after 1000 ms without word from
    // Quit, the game is ended from here.
    if (!session.quitBegun.TakeFor(kQuitHandOver)) {
      support::debug_log::Debug("quit update dropped, game connection busy");
      session.quit.Send(1);
    }
    return;
  }
}

void handleKeys(GameSession& session) {
  for (;;) session.handleGameInput(session.keys.Take());
}

}  // namespace client
