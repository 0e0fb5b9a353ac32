/*
 * Turns match results exchanged between hosts into JSON and back, and checks what another host
 * claims. DecodeResult limits the size and parses; ResultProblem then judges the values against
 * the host that sent them, so a received result should pass through both in that order. The small
 * name helpers build and split the name@host form that these checks rest on.
 */
#include "internal/store/network_result.hpp"

#include <tuple>

#include "internal/json/decode.hpp"
#include "internal/json/encode.hpp"
#include "internal/match/host_name.hpp"
#include "internal/match/result.hpp"

namespace store {

// Pairs each JSON key with its member. The keys are part of the format shared with other hosts, so
// renaming one breaks the exchange with hosts that use the old key.
[[maybe_unused]] constexpr auto JsonFields(json::Type<NetworkSeat>) {
  return std::tuple{json::Field{"name", &NetworkSeat::name},
                    json::Field{"score", &NetworkSeat::score}};
}

[[maybe_unused]] constexpr auto JsonFields(json::Type<NetworkResult>) {
  return std::tuple{json::Field{"id", &NetworkResult::id},
                    json::Field{"host", &NetworkResult::host},
                    json::Field{"game_id", &NetworkResult::game_id},
                    json::Field{"player1", &NetworkResult::player1},
                    json::Field{"player2", &NetworkResult::player2},
                    json::Field{"started_ms", &NetworkResult::started_ms},
                    json::Field{"ended_ms", &NetworkResult::ended_ms},
                    json::Field{"winner", &NetworkResult::winner},
                    json::Field{"ending", &NetworkResult::ending},
                    json::Field{"ticks", &NetworkResult::ticks},
                    json::Field{"rated", &NetworkResult::rated}};
}

namespace {

constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxGameIdBytes = 128;  // as the link allows
// Counted in bytes, not characters: "ボブ" takes 6 of the 32 in UTF-8.
constexpr std::size_t kMaxPlayerNameBytes = 32;
constexpr std::int64_t kMaxScore = 1000;  // the most points a match is played to

// Whether `name` may be a player's name on its host: no '@' (which would let a host pass a
// player off as another host's), and none of the bytes no lobby lets a name hold.
bool IsPlayerName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPlayerNameBytes) return false;
  for (const char c : name) {
    // Where char is signed, the bytes of non-ASCII letters are negative and would pass for control
    // characters in the comparison below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || c == '@' || c == ':' || c == '{') return false;
  }
  return true;
}

// Why `name` is no network name of a player, or empty.
std::string SeatProblem(const NetworkSeat& seat) {
  // Splits at the last '@'. In "a@b@c" the player part is "a@b", which IsPlayerName then refuses
  // for its '@'.
  const std::size_t at = seat.name.rfind('@');
  if (at == std::string::npos || !IsPlayerName(std::string_view(seat.name).substr(0, at))) {
    return "a player's name is no name@host";
  }
  if (!IsHostName(std::string_view(seat.name).substr(at + 1))) return "a player's host is no host";
  if (seat.score < 0 || seat.score > kMaxScore) return "a score is out of range";
  return {};
}

}  // namespace

bool IsHostName(std::string_view name) {
  return match::HostNameProblem(name).empty();
}

std::string NetworkName(std::string_view name, std::string_view host) {
  return std::string(name) + "@" + std::string(host);
}

// The host part of "bob@tilde" is "tilde"; a name without '@' gives an empty view. The result
// points into the caller's characters and must not outlive them.
std::string_view HostOf(std::string_view name) {
  const std::size_t at = name.rfind('@');
  return at == std::string_view::npos ? std::string_view() : name.substr(at + 1);
}

// On host "tilde", "bob@tilde" becomes "bob", while "gus@gamma" keeps its host.
std::string LocalName(std::string_view name, std::string_view local_host) {
  if (HostOf(name) == local_host) return std::string(name.substr(0, name.rfind('@')));
  return std::string(name);
}

std::string EncodeResult(const NetworkResult& result) {
  // Cannot fail: strings and integers only.
  return json::Encode(result).value;
}

support::Result<NetworkResult> DecodeResult(std::string_view bytes) {
  NetworkResult result;
  // The size is checked before parsing, so an oversized message costs no decoding.
  if (bytes.size() > kMaxResultBytes) {
    return {{}, support::Error::New("a result is at most 2048 bytes")};
  }
  if (support::Error error = json::Decode(bytes, result)) return {{}, error};
  return {std::move(result), {}};
}

// Returns the first problem found, or an empty string when the result is acceptable.
std::string ResultProblem(const NetworkResult& result, std::string_view sender) {
  if (result.id.empty() || result.id.size() > kMaxIdBytes) return "no result id";
  if (result.host != sender) return "the result names another host than its sender";
  if (result.game_id.empty() || result.game_id.size() > kMaxGameIdBytes) return "no game id";
  for (const NetworkSeat* seat : {&result.player1, &result.player2}) {
    if (std::string problem = SeatProblem(*seat); !problem.empty()) return problem;
  }
  // Seat 1 must belong to the sending host, which stops a host from reporting matches between
  // players of other hosts; seat 2 may be from anywhere.
  if (HostOf(result.player1.name) != sender) return "a match the sender did not run";
  if (result.player1.name == result.player2.name) return "a match of a player with itself";
  if (result.winner < 0 || result.winner > 2) return "no such winner";
  if (!match::EndingFromName(result.ending)) return "no such ending";
  // Rated must be 0 or 1, and 1 needs a winner: rated 1 with winner 2 passes, while rated 1 with
  // winner 0 and rated 2 with any winner are refused.
  if (result.rated != 0 && (result.rated != 1 || result.winner == 0)) return "no such rating";
  // Equal start and end times pass; only an end before the start is refused.
  if (result.ticks < 0 || result.ended_ms < result.started_ms) return "times out of order";
  return {};
}

}  // namespace store
