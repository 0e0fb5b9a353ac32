/*
 * Reads from a new connection until its opening text is complete, then releases the descriptor
 * into on_arrival, or else closes it and calls on_dropped. Start sets the deadline and the first
 * read going, and OnRead asks for another read as long as the text is incomplete. The pending
 * handlers hold the reader through shared_from_this, so it has to be in a shared_ptr before Start.
 * done_ is set on either way out and makes handlers that still arrive do nothing.
 */
#include "internal/server/game/opening_reader.hpp"

#include <utility>

#include "internal/program/log.hpp"
#include "internal/program/read_when_ready.hpp"

namespace game_server {

OpeningReader::OpeningReader(asio::ip::tcp::socket socket, support::Owner owner, Events events,
                             program::LogThrottle& refusals)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      owner_(owner),
      events_(std::move(events)),
      refusals_(refusals) {
  asio::error_code ignored;
  const asio::ip::tcp::endpoint remote = socket_.remote_endpoint(ignored);
  peer_ = remote.address().to_string() + ":" + std::to_string(remote.port());
}

void OpeningReader::Start() {
  // Every connection is news only when asked for: the lines that follow, of a player seated
  // or one refused, tell the rest.
  program::LogDebug("connected", {{"peer", peer_}});
  deadline_.expires_after(kTimeout);
  deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    // A wait that had already expired when cancel was called still arrives without an error, hence
    // the look at done_. The 10 s in the text is typed out and has to follow kTimeout.
    if (!error && !self->done_) self->Drop("dropped", "no opening text within 10 s");
  });
  Read();
}

void OpeningReader::Read() {
  program::ReadWhenReady<kReadBytes>(
      socket_, [self = shared_from_this()](const asio::error_code& error, std::string_view read) {
        self->OnRead(error, read);
      });
}

void OpeningReader::OnRead(const asio::error_code& error, std::string_view read) {
  if (done_) return;
  if (error) return Drop("left", error == asio::error::eof ? "disconnected" : error.message());
  std::string_view rest;
  switch (opening_.Push(read, rest)) {
    case OpeningText::Status::kNeedMore:
      // The deadline keeps running across reads, so a text sent in pieces has the same time in
      // all.
      return Read();
    case OpeningText::Status::kInvalid:
      return Drop("dropped", "bad opening text: " + std::string(opening_.Problem()));
    case OpeningText::Status::kComplete:
      return HandOver(rest);
  }
}

void OpeningReader::HandOver(std::string_view rest) {
  done_ = true;
  deadline_.cancel();
  asio::error_code error;
  // The protocol has to be read before release, after which the socket has no descriptor to ask.
  const asio::ip::tcp::endpoint local = socket_.local_endpoint(error);
  support::UniqueFd fd;
  if (!error) fd.reset(socket_.release(error));
  if (error) return Drop("dropped", "cannot hand over: " + error.message());
  events_.on_arrival({.fd = std::move(fd),
                      .protocol = local.protocol(),
                      .peer = peer_,
                      .owner = owner_,
                      .game_id = opening_.GameId(),
                      .user_name = opening_.UserName(),
                      .spectator = opening_.IsSpectator(),
                      .rest = std::string(rest)});
}

void OpeningReader::Drop(std::string_view event, std::string_view why) {
  done_ = true;
  deadline_.cancel();
  asio::error_code ignored;
  socket_.close(ignored);
  // A player who leaves is news; one sent away, a warning.
  refusals_.Log({event == "left" ? program::LogLevel::kInfo : program::LogLevel::kWarn,
                 std::string(event),
                 {{"peer", peer_},
                  {"game", opening_.GameId()},
                  {"user", opening_.UserName()},
                  {"why", why}}});
  events_.on_dropped();
}

}  // namespace game_server
