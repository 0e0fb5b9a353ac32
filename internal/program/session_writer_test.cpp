#include "internal/program/session_writer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <asio/io_context.hpp>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace program {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const std::string> Message(std::size_t bytes, char fill) {
  return std::make_shared<const std::string>(bytes, fill);
}

// A writer on the server's end of a loopback connection whose far end the test reads (or not)
// as a plain descriptor; both ends keep little in flight, so a peer that does not read soon
// leaves no room.
struct Line : SessionWriter::Owner {
  explicit Line(SessionWriter::Options options) : writer(server, queue, *this, options) {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket peer_end(io, asio::ip::tcp::v4());
    peer_end.set_option(asio::socket_base::receive_buffer_size(2048));
    peer_end.connect(acceptor.local_endpoint());
    server = acceptor.accept();
    server.set_option(asio::socket_base::send_buffer_size(2048));
    peer = peer_end.release();
    writer.Start(life);
  }
  ~Line() {
    if (peer >= 0) ::close(peer);
  }

  void Send(std::size_t bytes, char fill) {
    queue.Push(Message(bytes, fill));
    writer.Wake();
  }

  // What the peer has been sent, read until the server stays quiet for `quiet`.
  std::string PeerReads(std::chrono::milliseconds quiet = 50ms) {
    std::string got;
    std::array<char, 4096> buffer;
    for (auto last = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - last < quiet;) {
      io.run_for(2ms);
      ssize_t n;
      while ((n = ::recv(peer, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
        got.append(buffer.data(), static_cast<std::size_t>(n));
        last = std::chrono::steady_clock::now();
      }
    }
    return got;
  }

  void OnWriteFailed(const asio::error_code& error) override { failures.push_back(error); }
  void OnAllWritten() override { ++all_written; }

  asio::io_context io{1};
  asio::ip::tcp::socket server{io};
  MessageQueue queue;
  SessionWriter writer;
  std::shared_ptr<int> life = std::make_shared<int>(0);
  int peer = -1;
  std::vector<asio::error_code> failures;
  int all_written = 0;
};

constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

TEST(SessionWriter, APeerThatReadsNothingIsRefusedAtTheBoundsAndAtTheWaitingOneOnceItStalls) {
  struct Case {
    const char* name;
    SessionWriter::Limit waiting;
    SessionWriter::Limit at_most;
    std::chrono::milliseconds stalled;
    std::size_t bytes;     // of each message
    std::size_t fit;       // messages that fit while the write is young
    std::size_t fit_late;  // and once it has been stalled for 30 ms
  };
  const Case cases[] = {
      {"messages", {3, kAny}, {6, kAny}, 20ms, 64 * 1024, 6, 3},
      {"bytes", {kAny, 200 * 1024}, {kAny, 400 * 1024}, 20ms, 64 * 1024, 6, 3},
      {"one bound", {4, kAny}, {4, kAny}, 0ms, 64 * 1024, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionWriter::Options options{
        .waiting = c.waiting, .at_most = c.at_most, .stalled = c.stalled};
    Line young(options);
    std::size_t fit = 0;
    for (; young.writer.Fits(c.bytes) && fit < 100; ++fit) young.Send(c.bytes, 'a');
    EXPECT_EQ(fit, c.fit);
    EXPECT_FALSE(young.writer.Idle()) << "the first message fills the socket";

    Line stalled(options);
    for (std::size_t i = 0; i < c.fit_late; ++i) stalled.Send(c.bytes, 'a');
    EXPECT_EQ(stalled.writer.Fits(c.bytes), c.fit_late < c.fit);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(stalled.writer.Fits(c.bytes));
    EXPECT_TRUE(young.failures.empty() && stalled.failures.empty());
  }
}

TEST(SessionWriter, WritesInOrderAndTellsTheOwnerOnceAllIsWrittenAfterTheClose) {
  Line line({.waiting = {16, kAny}, .at_most = {16, kAny}});
  line.writer.CloseAfterWritten();
  EXPECT_EQ(line.all_written, 1) << "nothing waited";

  Line spaced({.waiting = {16, kAny}, .at_most = {16, kAny}, .spacing = 10ms});
  const auto start = std::chrono::steady_clock::now();
  spaced.Send(10000, 'a');  // more than the socket holds: it leaves in pieces
  spaced.Send(3, 'b');
  spaced.Send(2, 'c');
  spaced.writer.CloseAfterWritten();
  EXPECT_EQ(spaced.all_written, 0);
  EXPECT_EQ(spaced.PeerReads(), std::string(10000, 'a') + "bbbcc");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms) << "two gaps of the spacing";
  EXPECT_EQ(spaced.all_written, 1);
  EXPECT_TRUE(spaced.writer.Idle());
  EXPECT_TRUE(spaced.failures.empty());
}

TEST(SessionWriter, AFailedWriteStopsTheWritingAndLeavesTheReadingToTheEnd) {
  Line line({.waiting = {16, kAny}, .at_most = {16, kAny}});
  ASSERT_EQ(::send(line.peer, "bye", 3, MSG_NOSIGNAL), 3);
  ::close(line.peer);
  line.peer = -1;
  // The first write lands in the closed end, which answers with a reset; the next one fails.
  line.Send(10, 'a');
  for (int i = 0; i < 100 && line.failures.empty(); ++i) {
    std::this_thread::sleep_for(5ms);
    line.Send(10, 'b');
  }
  ASSERT_EQ(line.failures.size(), 1u);
  EXPECT_TRUE(line.queue.Empty());
  line.Send(10, 'c');
  line.writer.CloseAfterWritten();
  EXPECT_EQ(line.failures.size(), 1u) << "no write after the first that failed";

  std::string read;
  asio::error_code end;
  std::array<char, 64> buffer;
  for (int i = 0; i < 10 && !end; ++i) {
    const std::size_t n = line.server.read_some(asio::buffer(buffer), end);
    read.append(buffer.data(), n);
  }
  EXPECT_EQ(read, "bye");
  EXPECT_TRUE(end) << "the end of the peer's stream";
}

}  // namespace
}  // namespace program
