#pragma once

#include <array>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "internal/server/link/frame_reader.hpp"
#include "internal/server/link/messages.hpp"

namespace server_link {

// Bytes waiting to be written to the other server before the link is given up as stuck: far
// above a full resynchronisation of every game a busy lobby holds.
inline constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;
// Time the other side has to say its hello; a server of ours says it at once.
inline constexpr std::chrono::seconds kHelloTimeout{5};

// One end of the link, the same on both servers: it sends its hello first and takes nothing
// from the other side until the other's hello with the same version has come, within
// kHelloTimeout. One read and at
// most one write are in flight; what is sent meanwhile gathers in one bounded buffer. A bad
// frame, a foreign version or a lost connection ends it, once, with the reason; the server
// that owns it goes on.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  using Socket = asio::local::stream_protocol::socket;

  struct Events {
    std::function<void()> on_ready;                        // the other's hello has come
    std::function<void(Message message)> on_message;       // every later message
    std::function<void(const std::string& why)> on_ended;  // once, never from Send
  };

  Peer(Socket socket, Events events);

  void Start();
  // Queues a message; ends the link (from a later turn) when the other side has stopped
  // reading. Nothing is sent once it has ended.
  void Send(const Message& message);
  // Ends the link now, without calling on_ended.
  void Close();

  bool ready() const { return ready_; }

 private:
  void Read();
  void OnRead(const asio::error_code& error, std::size_t n);
  void Take(std::string_view frame);
  void Write();
  // Ends the link and tells the owner why, from a fresh turn of the event loop.
  void End(std::string why);

  Socket socket_;
  asio::steady_timer hello_deadline_;
  Events events_;
  FrameReader reader_;
  std::array<char, 16 * 1024> buffer_;
  std::string pending_;    // frames not yet handed to a write
  std::string in_flight_;  // the frames of the write in flight
  bool writing_ = false;
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace server_link
