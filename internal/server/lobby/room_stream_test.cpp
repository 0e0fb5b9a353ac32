// What the lobby sends one client, cut into reads anywhere, is framed by the clients' framer
// into the very messages the room made.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/server/lobby/name_owners.hpp"
#include "internal/server/lobby/room.hpp"

namespace lobby_server {
namespace {

using namespace std::chrono_literals;

constexpr ConnId kAnn = 1;

// Text with the bytes that JSON escapes and the type codes that are white space.
std::string RandomText(std::mt19937& random) {
  static const std::string_view kPieces[] = {
      "a",  "Z",  " ",    "{",    "}", "[", "]",        "\"",           "\\",   ":",    ",", "\t",
      "\n", "\r", "\x01", "\x0b", "<", "&", "\xc3\xa9", "\xe2\x80\xa8", "\xff", "null", "0", "-5"};
  std::string text;
  for (std::size_t n = random() % 40; n > 0; --n) text += kPieces[random() % std::size(kPieces)];
  return text;
}

// Players come and go, chat, invite ann and are invited by her, accept and are refused; the
// messages the room delivers to ann, in order.
std::vector<std::string> WhatAnnHears() {
  Room::Clock::time_point now{};
  int games = 0;
  MemoryNameOwners names;
  Room room(
      [&] {
        return support::Result<std::string>{"g" + std::to_string(++games), {}};
      },
      [&] { return now; }, 30s);
  std::vector<std::string> heard;
  auto take = [&](auto& self, const Effects& effects) -> void {
    for (const Effect& effect : effects.steps) {
      if (const NameClaim* claim = std::get_if<NameClaim>(&effect)) {
        names.Claim(*claim, [&](support::Result<std::optional<uid_t>> owner) {
          self(self, room.NameOwnerFound(claim->id, owner.value));
        });
      } else if (const Delivery* d = std::get_if<Delivery>(&effect); d && d->to == kAnn) {
        heard.push_back(*d->message);
      }
    }
  };
  auto send = [&](ConnId from, const auto& record, int type) {
    take(take, room.Receive(from, lobby::Marshal(record, type).value));
  };
  auto name_of = [](ConnId id) {
    return id == kAnn ? std::string("ann") : "p" + std::to_string(id);
  };

  std::mt19937 random(20270102);
  std::vector<ConnId> present;
  ConnId next = kAnn;
  auto join = [&] {
    room.Open(next);
    send(next, lobby::NameData{name_of(next)}, lobby::Name);
    present.push_back(next++);
  };
  join();
  for (int step = 0; step < 400; ++step) {
    now += 1s;  // within every sender's rate
    const ConnId other = present.size() > 1 ? present[1 + random() % (present.size() - 1)] : 0;
    switch (other == 0 ? 0 : random() % 8) {
      case 0:
        join();
        break;
      case 1:
        take(take, room.Close(other, "gone"));
        std::erase(present, other);
        break;
      case 2:
        send(kAnn, lobby::InviteData{"ann", name_of(other)}, lobby::Invite);
        if (random() % 2) send(other, lobby::AcceptData{name_of(other), "ann"}, lobby::Accept);
        break;
      case 3:
        send(other, lobby::InviteData{name_of(other), "ann"}, lobby::Invite);
        break;
      case 4:
        send(kAnn, lobby::InviteData{"ann", "nobody"}, lobby::Invite);
        break;
      case 5:
        send(kAnn, lobby::AcceptData{"ann", name_of(other)}, lobby::Accept);
        break;
      default:
        send(random() % 3 ? other : kAnn, lobby::ChatData{"", RandomText(random)}, lobby::Chat);
        break;
    }
    if (step % 40 == 0) take(take, room.ExpireInvitations());
  }
  return heard;
}

TEST(RoomStream, CutAnywhereIsFramedIntoTheMessagesSent) {
  const std::vector<std::string> messages = WhatAnnHears();
  std::string stream;
  std::vector<bool> seen(12);
  for (const std::string& m : messages) {
    stream += m;
    const auto type = static_cast<unsigned char>(m[0]);
    if (type < seen.size()) seen[type] = true;
  }
  // The stream holds what makes framing hard: messages of types 9 and 10, whose type codes
  // are white space, and of the types a read may end before.
  for (int type : {lobby::Chat, lobby::Invite, lobby::PendingInvite, lobby::Accepted,
                   lobby::Disconnect, lobby::Connect, lobby::CurrentlyConnected, lobby::Error}) {
    EXPECT_TRUE(seen[type]) << "no message of type " << type;
  }

  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    // Reads as a socket gives them: of one byte up to the client's whole buffer.
    const std::size_t longest = trial == 0 ? 1 : std::size_t{1} << (trial % 11);
    json::StreamFramer framer = lobby::MessageFramer();
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = 1 + random() % longest;
      framer.Push(std::string_view(stream).substr(at, size), [&](std::string_view chunk) {
        // A tab or line feed that ends a read goes with the message before it too.
        chunks.emplace_back(chunk.substr(0, chunk.find_last_not_of("\t\n") + 1));
      });
      at += size;
    }
    ASSERT_EQ(chunks, messages);
  }
}

}  // namespace
}  // namespace lobby_server
