/*
 * Tests the link's encoding from both sides. One test sends valid messages of each kind through
 * EncodeFrame, a FrameReader and DecodeMessage, and expects equal values back. The other feeds
 * DecodeMessage bodies that each break a rule and expects an error. Both build on a valid sample
 * result, so a case only has to change what it is about.
 */
#include "internal/server/link/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/server/link/frame_reader.hpp"
#include "internal/server/link/link_messages.pb.h"

namespace server_link {
namespace {

namespace pb = quarbel::link;
using namespace std::chrono_literals;

// Meets every rule of the decoder: a points ending with a winner, scores that are not negative,
// and an end 95 s after the start. The times are whole milliseconds, so nothing is lost on the
// wire and equality holds.
match::MatchResult SomeResult() {
  match::MatchResult result;
  result.game_id = "3fa2c9";
  result.names = {"ann", "bob"};
  result.score = {5, 3};
  result.winner = 0;
  result.ending = match::Ending::kPoints;
  result.started = std::chrono::system_clock::time_point(1'700'000'000'000ms);
  result.ended = result.started + 95s;
  result.ticks = 2850;
  return result;
}

// The message of a frame, read back as the other server reads it.
support::Result<Message> RoundTrip(const Message& message) {
  const std::string frame = EncodeFrame(message);
  EXPECT_LE(frame.size() - kPrefixBytes, kMaxFrameBytes);
  // Each frame is copied out of its view, so it can be decoded after the callback has returned.
  std::vector<std::string> frames;
  FrameReader reader;
  EXPECT_EQ(reader.Push(frame, [&](std::string_view f) { frames.emplace_back(f); }),
            FrameReader::Fault::kNone);
  // Keeps frames[0] below from reading an empty vector when the reader delivered nothing.
  if (frames.size() != 1) return {{}, support::Error::New("not one frame")};
  return DecodeMessage(frames[0]);
}

TEST(Wire, EveryMessageComesBackAsItWasSent) {
  const std::string longest_name(kMaxNameBytes, 'n');
  match::MatchResult aborted = SomeResult();
  // The decoder refuses a winner on an aborted or timed-out game, so both samples drop theirs.
  aborted.winner.reset();
  aborted.ending = match::Ending::kAborted;
  match::MatchResult timeout = SomeResult();
  timeout.winner.reset();
  timeout.score = {0, 0};
  timeout.ending = match::Ending::kTimeout;
  match::MatchResult longest = SomeResult();
  // Exactly at the limit, which is still allowed; the refusal test goes one byte over.
  longest.game_id = std::string(kMaxGameIdBytes, 'g');
  longest.names = {longest_name, longest_name + ""};
  // A different last letter tells the two names apart, so swapping them would show.
  longest.names[1].back() = 'm';
  longest.winner = 1;
  longest.ending = match::Ending::kDisconnect;
  match::MatchResult rated = SomeResult();
  // The two moves differ, +16 and -16, so ratings put on the wrong side would fail the comparison.
  rated.ratings = {match::RatingMove{1500, 1516}, match::RatingMove{1500, 1484}};
  // Seats appear with an owner, with no owner and with owner 0, since the last two must not be
  // confused on the way.
  const Message messages[] = {
      Hello{},
      Hello{7},
      Announcement{"g1", {Seat{"ann", 1000}, Seat{"bob", std::nullopt}}},
      Announcement{"g1", {Seat{"ann", std::nullopt}, Seat{"bob", 0}}},
      Announcement{"g1", {Seat{"ann", 1000}, Seat{"bot", 1000, true}}},
      Announcement{"g1", {Seat{"ann", 1000}, Seat{"bob@tilde", std::nullopt, false, true}}},
      Announcement{"g1", {Seat{"ann@alpha", std::nullopt, false, true}, Seat{"bob", 0}}, "alpha"},
      Void{"g1"},
      Synced{},
      SomeResult(),
      aborted,
      timeout,
      longest,
      rated,
  };
  for (const Message& message : messages) {
    const support::Result<Message> back = RoundTrip(message);
    // Stops at the first failure, because the value beside an error means nothing.
    ASSERT_FALSE(back.error) << back.error.Text();
    EXPECT_EQ(back.value, message);
  }
}

TEST(Wire, RefusesWhatNoWellBehavedServerSends) {
  const std::string too_long_name(kMaxNameBytes + 1, 'n');
  // Goes through the real encoder, so it can only show faults that the encoder passes on
  // unchanged. The prefix is cut off because DecodeMessage expects the body alone.
  const auto result_with = [](auto change) {
    match::MatchResult result = SomeResult();
    change(result);
    return EncodeFrame(result).substr(kPrefixBytes);
  };
  // A result as a hostile peer may write it, past what our own encoder can send.
  const auto with_raw_result = [](auto change) {
    // Fills the protobuf directly, with no prefix to cut. The result is valid until `change` runs,
    // so the refusal comes from that change.
    pb::Frame frame;
    pb::Result& result = *frame.mutable_result();
    result.set_game_id("g1");
    result.set_player1("ann");
    result.set_player2("bob");
    result.set_score1(5);
    result.set_score2(3);
    result.set_ending(pb::ENDING_POINTS);
    result.set_winner(pb::SIDE_PLAYER1);
    result.set_started_unix_ms(1'700'000'000'000);
    result.set_ended_unix_ms(1'700'000'095'000);
    change(result);
    return frame.SerializeAsString();
  };
  const auto announcement = [](std::string id, std::string a, std::string b) {
    return EncodeFrame(
               Announcement{std::move(id), {Seat{std::move(a), {}}, Seat{std::move(b), {}}}})
        .substr(kPrefixBytes);
  };
  // A seat owned elsewhere, as a hostile peer may write it.
  const auto owned_elsewhere = [](std::string name, auto change) {
    // With a name like bob@tilde and no change this would be accepted; the cases add an owner or
    // the house flag, or use a name without '@'.
    pb::Frame frame;
    pb::Announce& announce = *frame.mutable_announce();
    announce.set_game_id("g1");
    announce.mutable_player1()->set_name("ann");
    pb::Seat& seat = *announce.mutable_player2();
    seat.set_name(std::move(name));
    seat.set_owned_elsewhere(true);
    change(seat);
    return frame.SerializeAsString();
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no protobuf", "\xff\xff\xff"},
      {"no message", ""},
      {"unknown field only", std::string("\x30\x01", 2)},
      {"empty game id", announcement("", "ann", "bob")},
      {"overlong game id", announcement(std::string(kMaxGameIdBytes + 1, 'g'), "ann", "bob")},
      {"empty name", announcement("g1", "", "bob")},
      {"overlong name", announcement("g1", "ann", too_long_name)},
      {"one name twice", announcement("g1", "ann", "ann")},
      {"owned here and elsewhere",
       owned_elsewhere("bob@tilde", [](pb::Seat& seat) { seat.set_owner_uid(1001); })},
      {"the house's and elsewhere",
       owned_elsewhere("bob@tilde", [](pb::Seat& seat) { seat.set_house(true); })},
      {"owned elsewhere under a local name", owned_elsewhere("bob", [](pb::Seat&) {})},
      {"void without id", EncodeFrame(Void{""}).substr(kPrefixBytes)},
      {"result without winner", result_with([](match::MatchResult& r) { r.winner.reset(); })},
      {"aborted with a winner",
       result_with([](match::MatchResult& r) { r.ending = match::Ending::kAborted; })},
      {"timeout with a winner",
       result_with([](match::MatchResult& r) { r.ending = match::Ending::kTimeout; })},
      {"rated without a winner", result_with([](match::MatchResult& r) {
         r.winner.reset();
         // With a points ending the missing winner would be refused first. An aborted game may
         // lack one, so decoding gets as far as the rating check.
         r.ending = match::Ending::kAborted;
         r.ratings = {match::RatingMove{1500, 1500}, match::RatingMove{1500, 1500}};
       })},
      {"negative score", result_with([](match::MatchResult& r) { r.score[1] = -1; })},
      {"result with a bad name",
       result_with([&](match::MatchResult& r) { r.names[0] = too_long_name; })},
      {"result ending before it began",
       result_with([](match::MatchResult& r) { r.ended = r.started - 1s; })},
      {"result from before 1970", result_with([](match::MatchResult& r) {
         // The end stays in 2023, so the order of the times is fine and only the lower bound,
         // -5000 ms against 0, refuses it.
         r.started = std::chrono::system_clock::time_point(-5s);
       })},
      {"result at a time no clock holds", with_raw_result([](pb::Result& r) {
         // Far above the limit of 7'258'118'400'000 ms; as nanoseconds it would be about 2.2e20,
         // more than 64 bits hold.
         r.set_ended_unix_ms(217'600'012'160'060);  // in year 8865
       })},
  };
  for (const auto& c : cases) {
    // Checks that there is an error, not its text; the case's name tells which one failed.
    EXPECT_TRUE(DecodeMessage(c.bytes).error) << c.name;
  }
}

}  // namespace
}  // namespace server_link
