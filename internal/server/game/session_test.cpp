#include "internal/server/game/session.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/json/stream_framer.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/game/games.hpp"

namespace game_server {
namespace {

using namespace std::chrono_literals;

// Both ends of a loopback TCP connection: the server's end on `io`, and the player's end as a
// plain descriptor that the test reads when it likes. Both keep little in flight, so a player
// that reads slowly soon leaves the server's socket with less room than a record.
struct Line {
  asio::ip::tcp::socket server;
  int player = -1;
};

Line Connect(asio::io_context& io) {
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  asio::ip::tcp::socket player(io, asio::ip::tcp::v4());
  player.set_option(asio::socket_base::receive_buffer_size(2048));
  player.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server = acceptor.accept();
  server.set_option(asio::socket_base::send_buffer_size(2048));
  return {std::move(server), player.release()};
}

// Reads what has come, without waiting; counts the records and those that do not decode.
struct Reader {
  int fd;
  json::StreamFramer framer = pong::RecordFramer();
  int records = 0;
  int broken = 0;

  // Bytes read.
  std::size_t ReadAll() {
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    ssize_t n;
    while ((n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
      total += static_cast<std::size_t>(n);
      framer.Push(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                  [this](std::string_view chunk) {
                    pong::StateUpdate update;
                    ++records;
                    if (pong::Decode(chunk, update)) ++broken;
                  });
    }
    return total;
  }
};

TEST(Session, RecordsThatLeaveInPiecesArriveWhole) {
  asio::io_context io(1);
  Options options;
  options.tick_rate = 250;  // a record each 4 ms
  options.points = 1000;
  bool ended = false;
  Games games(io, options, [&ended](Vacated) { ended = true; });
  Line ann = Connect(io);
  Line bob = Connect(io);
  for (auto [line, name] : {std::pair{&ann, "ann"}, std::pair{&bob, "bob"}}) {
    const Arrival arrival{.fd = {},
                          .protocol = asio::ip::tcp::v4(),
                          .peer = name,
                          .game_id = "g1",
                          .user_name = name,
                          .rest = ""};
    std::make_shared<Session>(std::move(line->server), games, name, "g1", name)->Start(arrival);
  }
  Reader ann_reads{ann.player};
  Reader bob_reads{bob.player};
  // Ann stops reading until she is 30 records behind Bob, more than the sockets hold (about
  // 24), so that her socket fills, a record finds room for only part of it, and the rest wait
  // in her queue; then she reads until her queue is empty. Bob reads all there is each time.
  // Counted in records, not time, so that a stalled machine does not leave her behind until
  // she is dropped.
  constexpr int kBehind = 30;
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) {
    io.run_for(2ms);
    bob_reads.ReadAll();
    if (bob_reads.records - ann_reads.records < kBehind) continue;
    while (ann_reads.ReadAll() + io.poll() > 0) {
    }
  }
  EXPECT_EQ(ann_reads.broken, 0);
  EXPECT_EQ(bob_reads.broken, 0);
  EXPECT_FALSE(ended) << "ann was dropped";
  EXPECT_GT(ann_reads.records, 300);
  EXPECT_GT(bob_reads.records, 300);
  ::close(ann.player);
  ::close(bob.player);
}

// A player who concedes and closes at once can find the server writing to it before it has read
// the concession: the write fails on the closed end, and what the player sent still counts.
TEST(Session, AConcessionSentJustBeforeTheCloseCountsThoughAWriteFailsFirst) {
  asio::io_context io(1);
  std::optional<match::Ending> ending;
  Games games(io, Options{}, [&ending](Vacated vacated) {
    if (vacated.result) ending = vacated.result->ending;
  });
  Line ann = Connect(io);
  Line bob = Connect(io);
  const auto start = [&](Line& line, const char* name) {
    const Arrival arrival{.fd = {},
                          .protocol = asio::ip::tcp::v4(),
                          .peer = name,
                          .game_id = "g1",
                          .user_name = name,
                          .rest = ""};
    std::make_shared<Session>(std::move(line.server), games, name, "g1", name)->Start(arrival);
  };
  start(ann, "ann");  // Player1, waiting
  io.poll();
  Reader{ann.player}.ReadAll();  // so that her close is a plain end, not a reset
  std::string concession;
  ASSERT_FALSE(pong::AppendEncoded(concession, pong::StateUpdate{"Winner", "Player2"}));
  ASSERT_EQ(::send(ann.player, concession.data(), concession.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(concession.size()));
  ::close(ann.player);
  // Bob comes before the server reads ann again: the match's first records go to her closed end.
  start(bob, "bob");
  for (const auto until = std::chrono::steady_clock::now() + 2s;
       !ending && std::chrono::steady_clock::now() < until;) {
    io.run_for(10ms);
  }
  ASSERT_TRUE(ending) << "the match did not end";
  EXPECT_EQ(match::EndingName(*ending), "concession");
  ::close(bob.player);
}

}  // namespace
}  // namespace game_server
