#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace store {

// One player of a network match, by network identity: "ann@alpha", the name on its host.
struct NetworkSeat {
  std::string name;
  std::int64_t score = 0;

  friend bool operator==(const NetworkSeat&, const NetworkSeat&) = default;
};

// A finished match as the host that ran it publishes it to the network's stream of results.
// Every host applies the stream in order, so each computes the same ratings from it.
struct NetworkResult {
  std::string id;    // unique in the network, kept by every host so none is applied twice
  std::string host;  // the host that ran the match: the inviter's
  std::string game_id;
  NetworkSeat player1;
  NetworkSeat player2;
  std::int64_t started_ms = 0;  // since the Unix epoch
  std::int64_t ended_ms = 0;
  std::int64_t winner = 0;  // 1 or 2; 0 when nobody won
  std::string ending;       // "points", "concession", "disconnect", "timeout" or "aborted"
  std::int64_t ticks = 0;
  // 1 when both names are owned, by two accounts: the running host knows its own players'
  // owners, and the lobby of the other host told it of its player's.
  std::int64_t rated = 0;

  friend bool operator==(const NetworkResult&, const NetworkResult&) = default;
};

inline constexpr std::size_t kMaxResultBytes = 2048;  // an encoded result is about 300

// Whether `name` may name a host, by the network's one rule (match::HostNameProblem).
bool IsHostName(std::string_view name);

// "ann@alpha" for the player ann of host alpha.
std::string NetworkName(std::string_view name, std::string_view host);
// The host part of a network name, or empty when `name` is none.
std::string_view HostOf(std::string_view name);
// How a host shows a network name: its own players by their names, the others' as they are.
std::string LocalName(std::string_view name, std::string_view local_host);

std::string EncodeResult(const NetworkResult& result);
support::Result<NetworkResult> DecodeResult(std::string_view bytes);

// Why a result that came on the stream from `sender` (the host its subject names) must not
// be applied, or empty when it may: a host speaks only for matches it ran, and the inviter,
// Player1, is always one of its own players.
std::string ResultProblem(const NetworkResult& result, std::string_view sender);

}  // namespace store
