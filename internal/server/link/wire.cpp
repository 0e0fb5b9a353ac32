// The only product file that sees the generated protobuf code of the link's messages.
#include "internal/server/link/wire.hpp"

#include <cstdint>
#include <type_traits>

#include "internal/match/host_name.hpp"
#include "internal/server/link/link_messages.pb.h"

namespace server_link {
namespace {

namespace pb = quarbel::link;
using Clock = std::chrono::system_clock;

// The cast drops what is finer than a millisecond, so only times of whole milliseconds come back
// equal after a round trip.
std::int64_t UnixMs(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Times a result may carry: from 1970 to the start of year 2200, inside what a time point of
// nanoseconds holds (to 2262), so a hostile value cannot overflow the conversion.
constexpr std::int64_t kLatestUnixMs = 7'258'118'400'000;

bool FitsTime(std::int64_t ms) {
  return ms >= 0 && ms <= kLatestUnixMs;
}

// Call it only with a value that FitsTime accepts. The latest one, 7'258'118'400'000 ms, is about
// 7.26e18 ns, under the 9.22e18 that 64 signed bits hold.
Clock::time_point FromUnixMs(std::int64_t ms) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms)));
}

// The switch has no default. A value outside the enum falls through to ENDING_UNSPECIFIED, which
// FromWire refuses as an unknown ending.
pb::Ending ToWire(match::Ending ending) {
  switch (ending) {
    case match::Ending::kPoints:
      return pb::ENDING_POINTS;
    case match::Ending::kConcession:
      return pb::ENDING_CONCESSION;
    case match::Ending::kDisconnect:
      return pb::ENDING_DISCONNECT;
    case match::Ending::kTimeout:
      return pb::ENDING_TIMEOUT;
    case match::Ending::kAborted:
      return pb::ENDING_ABORTED;
  }
  return pb::ENDING_UNSPECIFIED;
}

void ToWire(const Seat& seat, pb::Seat& out) {
  out.set_name(seat.name);
  // The field is set only when there is an owner, so user id 0 stays distinct from no owner at
  // all.
  if (seat.owner_uid) out.set_owner_uid(*seat.owner_uid);
  out.set_house(seat.house);
  out.set_owned_elsewhere(seat.owned_elsewhere);
}

void ToWire(const Message& message, pb::Frame& frame) {
  // Picks the frame's body by the type the variant holds. The last branch has no test of its own
  // and takes the match result, so a new kind of message needs its own branch before it.
  std::visit(
      [&frame](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Hello>) {
          frame.mutable_hello()->set_version(m.version);
        } else if constexpr (std::is_same_v<M, Announcement>) {
          pb::Announce& out = *frame.mutable_announce();
          out.set_game_id(m.game_id);
          ToWire(m.seats[0], *out.mutable_player1());
          ToWire(m.seats[1], *out.mutable_player2());
          out.set_host(m.host);
        } else if constexpr (std::is_same_v<M, Void>) {
          frame.mutable_void_game()->set_game_id(m.game_id);
        } else if constexpr (std::is_same_v<M, Synced>) {
          // Synced has no fields; the mutable call alone marks it as the frame's body.
          frame.mutable_synced();
        } else {
          pb::Result& out = *frame.mutable_result();
          out.set_game_id(m.game_id);
          out.set_player1(m.names[0]);
          out.set_player2(m.names[1]);
          out.set_score1(m.score[0]);
          out.set_score2(m.score[1]);
          // An empty winner becomes SIDE_NONE, index 0 SIDE_PLAYER1 and any other index
          // SIDE_PLAYER2.
          out.set_winner(!m.winner        ? pb::SIDE_NONE
                         : *m.winner == 0 ? pb::SIDE_PLAYER1
                                          : pb::SIDE_PLAYER2);
          out.set_ending(ToWire(m.ending));
          out.set_started_unix_ms(UnixMs(m.started));
          out.set_ended_unix_ms(UnixMs(m.ended));
          out.set_ticks(m.ticks);
          // Asking for the mutable ratings already marks both as present. The unrated branch must
          // therefore clear them, or the peer would see a rating of zeros.
          pb::Rating* ratings[] = {out.mutable_rating1(), out.mutable_rating2()};
          // Ratings travel as a pair: if either is missing, neither is sent.
          if (m.ratings[0] && m.ratings[1]) {
            for (std::size_t i = 0; i < 2; ++i) {
              ratings[i]->set_before(m.ratings[i]->before);
              ratings[i]->set_after(m.ratings[i]->after);
            }
          } else {
            out.clear_rating1();
            out.clear_rating2();
          }
        }
      },
      message);
}

// The value beside the error is only a default Message, so callers have to look at the error
// first.
support::Result<Message> Refuse(std::string_view why) {
  return {{}, support::Error::New(std::string(why))};
}

bool FitsId(const std::string& id) {
  return !id.empty() && id.size() <= kMaxGameIdBytes;
}

// Empty, or a host's name: lowercase letters, digits and '-', not first.
bool FitsHost(const std::string& host) {
  return host.empty() || match::HostNameProblem(host).empty();  // empty: a match of this host
}

bool FitsName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameBytes;
}

// Checks and copies an announcement field by field, and returns at the first bad one, so a
// half-filled announcement never leaves here as a success.
support::Result<Message> FromWire(const pb::Announce& in) {
  if (!FitsId(in.game_id())) return Refuse("an announcement with a bad game id");
  Announcement out{in.game_id(), {}};
  // For a player that was not sent, protobuf returns a default seat. Its name is empty, so
  // FitsName refuses it below.
  const pb::Seat* seats[] = {&in.player1(), &in.player2()};
  for (std::size_t i = 0; i < 2; ++i) {
    if (!FitsName(seats[i]->name())) return Refuse("an announcement with a bad name");
    out.seats[i].name = seats[i]->name();
    // Without the presence check a missing owner would read as 0, which is a real user id.
    if (seats[i]->has_owner_uid()) out.seats[i].owner_uid = seats[i]->owner_uid();
    out.seats[i].house = seats[i]->house();
    if (seats[i]->owned_elsewhere()) {
      // Only a name of another host may be owned there, and then by no account here.
      if (out.seats[i].owner_uid || out.seats[i].house ||
          out.seats[i].name.find('@') == std::string::npos) {
        return Refuse("an announcement with a bad seat owned elsewhere");
      }
      out.seats[i].owned_elsewhere = true;
    }
  }
  if (out.seats[0].name == out.seats[1].name) return Refuse("an announcement with one name twice");
  if (!FitsHost(in.host())) return Refuse("an announcement with a bad host");
  out.host = in.host();
  return {std::move(out), {}};
}

// Rebuilds a match result and checks its fields against each other as well as one by one: the
// winner must suit the ending, the end must not precede the start, and ratings need a winner.
support::Result<Message> FromWire(const pb::Result& in) {
  if (!FitsId(in.game_id())) return Refuse("a result with a bad game id");
  if (!FitsName(in.player1()) || !FitsName(in.player2())) return Refuse("a result with a bad name");
  if (in.score1() < 0 || in.score2() < 0) return Refuse("a result with a negative score");
  match::MatchResult out;
  out.game_id = in.game_id();
  out.names = {in.player1(), in.player2()};
  out.score = {in.score1(), in.score2()};
  switch (in.ending()) {
    case pb::ENDING_POINTS:
      out.ending = match::Ending::kPoints;
      break;
    case pb::ENDING_CONCESSION:
      out.ending = match::Ending::kConcession;
      break;
    case pb::ENDING_DISCONNECT:
      out.ending = match::Ending::kDisconnect;
      break;
    case pb::ENDING_TIMEOUT:
      out.ending = match::Ending::kTimeout;
      break;
    case pb::ENDING_ABORTED:
      out.ending = match::Ending::kAborted;
      break;
    default:
      return Refuse("a result with an unknown ending");
  }
  switch (in.winner()) {
    case pb::SIDE_PLAYER1:
      out.winner = 0;
      break;
    case pb::SIDE_PLAYER2:
      out.winner = 1;
      break;
    // The winner stays empty here; whether the ending allows that is settled below.
    case pb::SIDE_NONE:
      break;
    default:
      return Refuse("a result with an unknown winner");
  }
  // Points, concession and disconnect need a winner; timeout and abort must have none. A points
  // result with SIDE_NONE is refused, and so is an aborted one with SIDE_PLAYER1.
  const bool decided =
      out.ending != match::Ending::kTimeout && out.ending != match::Ending::kAborted;
  if (out.winner.has_value() != decided) {
    return Refuse("a result whose winner does not match its ending");
  }
  // This has to come before the conversions below, which rely on the range. Equal start and end
  // times pass.
  if (!FitsTime(in.started_unix_ms()) || !FitsTime(in.ended_unix_ms()) ||
      in.ended_unix_ms() < in.started_unix_ms()) {
    return Refuse("a result with a time out of range");
  }
  out.started = FromUnixMs(in.started_unix_ms());
  out.ended = FromUnixMs(in.ended_unix_ms());
  out.ticks = in.ticks();
  if (in.has_rating1() != in.has_rating2()) return Refuse("a result with one rating");
  if (in.has_rating1()) {
    // As only decided endings have a winner by now, this also keeps ratings off timeouts and
    // aborted games.
    if (!out.winner) return Refuse("a rated result without a winner");
    out.ratings[0] = match::RatingMove{in.rating1().before(), in.rating1().after()};
    out.ratings[1] = match::RatingMove{in.rating2().before(), in.rating2().after()};
  }
  return {std::move(out), {}};
}

}  // namespace

std::string EncodeFrame(const Message& message) {
  pb::Frame frame;
  ToWire(message, frame);
  const std::string body = frame.SerializeAsString();
  std::string bytes(kPrefixBytes, '\0');
  const auto length = static_cast<std::uint32_t>(body.size());
  // Highest byte first: the shifts are 24, 16, 8 and 0, so a body of 300 bytes gets the prefix 0,
  // 0, 1, 44.
  for (std::size_t i = 0; i < kPrefixBytes; ++i) {
    bytes[i] = static_cast<char>((length >> (8 * (kPrefixBytes - 1 - i))) & 0xFF);
  }
  return bytes + body;
}

// Takes the body alone, with the prefix already cut off. Parsing only proves the bytes are
// protobuf; the checks on content are in the FromWire overloads and in the cases below.
support::Result<Message> DecodeMessage(std::string_view bytes) {
  pb::Frame frame;
  if (!frame.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return Refuse("a frame that is no link message");
  }
  switch (frame.body_case()) {
    case pb::Frame::kHello:
      // Any version number decodes; comparing it is left to the caller.
      return {Hello{frame.hello().version()}, {}};
    case pb::Frame::kAnnounce:
      return FromWire(frame.announce());
    case pb::Frame::kVoidGame:
      if (!FitsId(frame.void_game().game_id())) return Refuse("a void with a bad game id");
      return {Void{frame.void_game().game_id()}, {}};
    case pb::Frame::kSynced:
      return {Synced{}, {}};
    case pb::Frame::kResult:
      return FromWire(frame.result());
    // The bytes parsed but set none of the known bodies, as when they hold only unknown fields.
    // With no default here, the compiler can warn when a new body lacks a case.
    case pb::Frame::BODY_NOT_SET:
      break;
  }
  return Refuse("a frame with no message");
}

}  // namespace server_link
