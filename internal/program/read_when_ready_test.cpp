/*
 * Runs ReadWhenReady against a real loopback connection within one thread. Line sets up both ends,
 * PeerSends writes on the plain descriptor, and ReadOnce drives the event loop until a single read
 * has been handed on. The tests cover partial reads, the end of the stream and a wait cut short by
 * closing the socket.
 */
#include "internal/program/read_when_ready.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <string>
#include <vector>

namespace program {
namespace {

// The server's end of a loopback connection, read with ReadWhenReady, and the peer's end as a
// plain descriptor.
struct Line {
  Line() {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket peer_end(io, asio::ip::tcp::v4());
    // The system completes the handshake from the listen backlog, so this blocking connect returns
    // before accept is called.
    peer_end.connect(acceptor.local_endpoint());
    server = acceptor.accept();
    // Takes the descriptor out of the asio socket, which would otherwise close it at the end of
    // this scope; the destructor closes it instead.
    peer = peer_end.release();
  }
  ~Line() {
    if (peer >= 0) ::close(peer);
  }

  // What one read hands on, with its error.
  template <std::size_t kBytes>
  std::pair<asio::error_code, std::string> ReadOnce() {
    std::pair<asio::error_code, std::string> got;
    bool done = false;
    ReadWhenReady<kBytes>(server, [&](const asio::error_code& error, std::string_view read) {
      got = {error, std::string(read)};
      done = true;
    });
    // A context that ran out of work in an earlier call stays stopped, and run_one_for would
    // return 0 at once.
    io.restart();
    while (!done && io.run_one_for(std::chrono::seconds(5))) {
    }
    EXPECT_TRUE(done);
    return got;
  }

  void PeerSends(std::string_view bytes) {
    ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Declared before the socket, so it is built first and destroyed last.
  asio::io_context io;
  asio::ip::tcp::socket server{io};
  int peer = -1;
};

TEST(ReadWhenReady, HandsOnWhatOneReadGivesUpToItsSize) {
  Line line;
  line.PeerSends("hello, ");
  EXPECT_EQ(line.ReadOnce<64>(), std::make_pair(asio::error_code(), std::string("hello, ")));
  line.PeerSends("lobby");
  // The bytes of a read that fills the buffer wait for the next.
  EXPECT_EQ(line.ReadOnce<3>(), std::make_pair(asio::error_code(), std::string("lob")));
  EXPECT_EQ(line.ReadOnce<3>(), std::make_pair(asio::error_code(), std::string("by")));
  EXPECT_TRUE(line.server.non_blocking());
}

TEST(ReadWhenReady, ReportsTheEndOfTheStreamAndACancelledWait) {
  Line line;
  ::shutdown(line.peer, SHUT_WR);
  EXPECT_EQ(line.ReadOnce<64>(), std::make_pair(asio::error_code(asio::error::eof), std::string()));

  Line closed;
  bool called = false;
  ReadWhenReady<64>(closed.server, [&](const asio::error_code& error, std::string_view read) {
    called = true;
    EXPECT_EQ(error, asio::error::operation_aborted);
    EXPECT_TRUE(read.empty());
  });
  closed.server.close();
  closed.io.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(called);
}

}  // namespace
}  // namespace program
