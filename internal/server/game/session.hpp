#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/json/stream_framer.hpp"
#include "internal/pong/match.hpp"
#include "internal/pong/pong.hpp"
#include "internal/program/read_when_ready.hpp"
#include "internal/program/session_writer.hpp"
#include "internal/server/game/handover.hpp"
#include "internal/server/game/match_room.hpp"
#include "internal/server/game/participant.hpp"

namespace game_server {

class Games;

// One player's connection on its game's shard, its opening text read: waits to be paired, then
// carries records between the player and the match. One read is in flight, into the shard
// thread's buffer; records wait in a SessionWriter's bounded queue and leave it in order, as
// fast as the socket has room for them.
// A spectator's connection is one too: it gets the match's records the same way, and what it
// sends is read and ignored.
class Session final : public Participant,
                      private program::SessionWriter::Owner,
                      public std::enable_shared_from_this<Session> {
 public:
  static constexpr std::chrono::seconds kFlushTimeout{5};  // for the last records and the close
  static constexpr std::size_t kMaxQueuedRecords = 64;     // about 2 s of ticks at 30 per second
  static constexpr std::size_t kMaxRecordIn = 512;         // bytes; a client's records are ~60
  static constexpr int kMaxFaults = 5;                     // bad records before the player goes
  static constexpr std::size_t kAnyBytes = std::numeric_limits<std::size_t>::max();

  // Bytes a spectator may send in all, which are ignored; more is a flood.
  static constexpr std::size_t kMaxSpectatorBytesIn = 4096;

  // `socket` runs on the shard's event loop; `peer`, `game_id` and `user_name` (empty for a
  // spectator) come from the opening text.
  Session(asio::ip::tcp::socket socket, Games& games, std::string peer, std::string game_id,
          std::string user_name);

  // Joins the game on the seat the arrival names (or the next free one), or its audience, or
  // tells the player the arrival's refusal; then takes what came after the opening text.
  void Start(const Arrival& arrival);

  // Called by the games once the other player of the game has come.
  void Seat(std::weak_ptr<MatchRoom> room, pong::Side side);

  void Deliver(const Record& record) override;
  void CloseAfterFlush() override;

 private:
  // A session's life: kWaiting for its opponent and then kPlaying, or kWatching; then kFlushing
  // (its last records written, then closed) or kLeaving (nothing more is written to it: a write
  // failed or it stopped reading; the pending read or a posted Leave ends it); kClosed last.
  enum class Phase { kWaiting, kPlaying, kWatching, kLeaving, kFlushing, kClosed };

  static constexpr std::size_t kReadBytes = 512;  // at most in one read

  void Read();
  void OnRead(const asio::error_code& error, std::string_view read);
  void Play(std::optional<pong::Side> seat, std::string_view rest);
  void TakeRecord(std::string_view chunk, json::ChunkKind kind);
  // The spectator's side (session_watch.cpp).
  void Watch(std::string_view rest);
  void TakeSpectatorRead(std::string_view read);
  void RefuseSpectator(std::string_view why);
  void Fault(std::string_view what);
  void LeaveLater(std::string why, std::string_view event = "dropped");
  // Nothing more is written to the session; it keeps its part in its game until it leaves.
  void StopDelivering();
  // Its part in its game, kLeaving or not: kWaiting, kPlaying or kWatching (or the phase it is
  // in, once flushing or closed).
  Phase Part() const { return phase_ == Phase::kLeaving ? leaving_part_ : phase_; }
  void OnWriteFailed(const asio::error_code& error) override;
  void OnAllWritten() override;
  void ArmDeadline(std::chrono::seconds timeout, std::string_view why);
  // Waits for the other player of the game until the pairing timeout, then times out.
  void AwaitOpponent();
  // Tells a waiting player that nobody came in time, and closes once that is sent.
  void TimeOut();
  // Tells a player why it is not seated, and closes once that is sent.
  void Refuse(std::string_view why);
  // Ends the connection at once, logs why, and gives up the player's place or match.
  void Leave(std::string_view event, std::string_view why);
  void Shut();

  asio::ip::tcp::socket socket_;
  asio::steady_timer deadline_;
  Games& games_;
  const std::string peer_;
  const std::string game_id_;
  const std::string user_name_;
  Phase phase_ = Phase::kWaiting;
  Phase leaving_part_ = Phase::kWaiting;  // while kLeaving: the part it had, which Leave gives up
  json::StreamFramer framer_ = pong::RecordFramer(kMaxRecordIn);
  program::MessageQueue queue_;
  // Records leave in order, as fast as the socket has room for them.
  program::SessionWriter writer_{
      socket_,
      queue_,
      *this,
      {.waiting = {kMaxQueuedRecords, kAnyBytes}, .at_most = {kMaxQueuedRecords, kAnyBytes}}};
  std::weak_ptr<MatchRoom> room_;
  pong::Side side_ = pong::Side::Player1;
  int faults_ = 0;
  std::size_t spectator_bytes_in_ = 0;
};

}  // namespace game_server
