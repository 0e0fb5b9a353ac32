#pragma once

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/program/read_when_ready.hpp"
#include "internal/program/session_writer.hpp"
#include "internal/server/lobby/backlog.hpp"
#include "internal/server/lobby/room.hpp"

namespace lobby_server {

// What one client may have waiting to be written while the system takes none of it; a client
// that lets more pile up is not reading and is dropped, so it never holds up the others or the
// server's memory. The count is about 8 s of messages at kMessageSpacing; a crowd joining at
// once adds little to it, as its notices give way to the player list. The bytes stop a client
// that lets long chat lines pile up much sooner.
inline constexpr std::size_t kMaxQueuedMessages = 4096;
inline constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
// A client that takes every write at once falls behind only by the lobby's own spacing; it is
// kept through a burst up to these, so that a burst it can read never costs it its place.
inline constexpr std::size_t kMaxSpacedMessages = 4 * kMaxQueuedMessages;
inline constexpr std::size_t kMaxSpacedBytes = 4 * kMaxQueuedBytes;
// How long a write may stay unfinished before the client counts as not taking its messages: a
// message is at most 1 KiB, which the system takes at once while the client reads.
inline constexpr std::chrono::milliseconds kStalledWrite{250};
// Gap between two messages to one client, so that each arrives in a read of its own.
inline constexpr std::chrono::milliseconds kMessageSpacing{2};
// Time a newcomer has to send its name.
inline constexpr std::chrono::seconds kNameTimeout{10};
// Time a client that is being sent away has to take its last messages and show them: the
// connection stays open that long unless the client closes first, since a client that sees
// the close at once may stop before it has printed the reason.
inline constexpr std::chrono::seconds kLingerTimeout{1};

// What a session reports to the server that owns it.
class SessionEvents {
 public:
  virtual void OnMessage(ConnId id, std::string_view message) = 0;
  virtual void OnFramingFault(ConnId id, FramingFault fault) = 0;
  virtual void OnNameTimeout(ConnId id) = 0;
  // The connection is gone; called exactly once.
  virtual void OnClosed(ConnId id, std::string_view why) = 0;

 protected:
  ~SessionEvents() = default;
};

// One client's connection: reads split into messages, and its backlog written by a
// SessionWriter, one message at a time, spaced by kMessageSpacing. Reads land in a buffer of
// the server's thread, so a connection that waits for its client holds none.
class Session final : private program::SessionWriter::Owner,
                      public std::enable_shared_from_this<Session> {
 public:
  // `players` is the room's, which outlives the session's use of it.
  Session(asio::ip::tcp::socket socket, ConnId id, SessionEvents& events,
          const PlayerList& players);

  void Start();
  // Queues one whole message, a notice as Delivery says; never calls back into the server on
  // this call.
  void Deliver(std::shared_ptr<const std::string> message, bool notice);
  // Writes what is queued, then closes once the client has closed or kLingerTimeout has
  // passed. What the client sends meanwhile is read and dropped, so that our close is no
  // reset that could cut off our last messages.
  void CloseAfterWrites();

 private:
  void Read();
  void OnRead(const asio::error_code& error, std::string_view read);
  void OnWriteFailed(const asio::error_code& error) override;
  void OnAllWritten() override;
  void Finish(std::string_view why);

  asio::ip::tcp::socket socket_;
  const ConnId id_;
  SessionEvents& events_;
  asio::steady_timer deadline_;  // the name timeout, then the linger timeout
  json::StreamFramer framer_ = lobby::MessageFramer(kMaxIncomingBytes);
  Backlog backlog_;
  program::SessionWriter writer_{socket_,
                                 backlog_,
                                 *this,
                                 {.waiting = {kMaxQueuedMessages, kMaxQueuedBytes},
                                  .at_most = {kMaxSpacedMessages, kMaxSpacedBytes},
                                  .stalled = kStalledWrite,
                                  .spacing = kMessageSpacing}};
  bool reading_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

}  // namespace lobby_server
