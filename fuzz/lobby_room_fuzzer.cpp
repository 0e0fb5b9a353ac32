// Runs the lobby server's room with a few connections that open, send (raw bytes through the
// session's framing, or well-formed messages about the same few names and game ids), time out
// and close in any order. Checks what reaches the clients: every message is one whole lobby
// message of its type within the client's read size, goes only to a connection still there,
// and names the acting player by the name it registered, whatever the record claimed. No two
// present names look alike, and only the acting connection is ever closed: a sender that
// floods is sent away, never its readers.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "fuzz/check.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"
#include "internal/server/lobby/name_key.hpp"
#include "internal/server/lobby/name_rules.hpp"
#include "internal/server/lobby/room.hpp"

namespace {

using lobby_server::ConnId;

constexpr std::array<std::string_view, 8> kNames = {"ann", "bob", "cy",  "",
                                                    "d d", "e{",  "Ann", "\xd0\xb0nn"};
constexpr std::array<std::string_view, 3> kGameIds = {"g1", "g2", "g3"};

// The acting player's name as a delivered message carries it, for the types that carry one.
std::optional<std::string> ActorIn(std::string_view message) {
  switch (message[0]) {
    case lobby::Chat:
      return lobby::Unmarshal<lobby::ChatData>(message).value.From;
    case lobby::Invite:
      return lobby::Unmarshal<lobby::InviteData>(message).value.From;
    case lobby::Accepted:
      return lobby::Unmarshal<lobby::AcceptedData>(message).value.Accepter;
    case lobby::Decline:
      return lobby::Unmarshal<lobby::DeclineData>(message).value.From;
    case lobby::Connect:
      return lobby::Unmarshal<lobby::ConnectData>(message).value.From;
    case lobby::Disconnect:
      return lobby::Unmarshal<lobby::DisconnectData>(message).value.From;
    default:
      return std::nullopt;
  }
}

template <class Record>
bool Decodes(std::string_view message) {
  return !lobby::Unmarshal<Record>(message).error;
}

// Exactly one lobby message, of a type the lobby sends, that decodes as that type.
bool IsOneServerMessage(std::string_view message) {
  int chunks = 0;
  bool whole = false;
  json::StreamFramer framer = lobby::MessageFramer();
  framer.Push(message, [&](std::string_view chunk, json::ChunkKind kind) {
    ++chunks;
    whole = kind == json::ChunkKind::kMessage && chunk == message;
  });
  if (chunks != 1 || !whole) return false;
  switch (message[0]) {
    case lobby::Chat:
      return Decodes<lobby::ChatData>(message);
    case lobby::Invite:
      return Decodes<lobby::InviteData>(message);
    case lobby::PendingInvite:
      return Decodes<lobby::PendingInviteData>(message);
    case lobby::Accepted:
      return Decodes<lobby::AcceptedData>(message);
    case lobby::StartGame:
      return Decodes<lobby::StartGameData>(message);
    case lobby::Decline:
      return Decodes<lobby::DeclineData>(message);
    case lobby::Disconnect:
      return Decodes<lobby::DisconnectData>(message);
    case lobby::Connect:
      return Decodes<lobby::ConnectData>(message);
    case lobby::CurrentlyConnected:
      return Decodes<lobby::CurrentlyConnectedData>(message);
    case lobby::Error:
      return Decodes<lobby::ErrorData>(message);
    case lobby::InMatch:
    case lobby::BackInLobby:
    case lobby::InMatchNow:
      return Decodes<lobby::CurrentlyConnectedData>(message);
    case lobby::GameOff:
      return Decodes<lobby::StartGameData>(message);
    default:
      return false;
  }
}

std::string WellFormedMessage(FuzzedDataProvider& input) {
  const auto name = [&] { return std::string(input.PickValueInArray(kNames)); };
  const auto game_id = [&] { return std::string(input.PickValueInArray(kGameIds)); };
  switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0:
      return lobby::Marshal(lobby::NameData{name()}, lobby::Name).value;
    case 1:
      return lobby::Marshal(lobby::ChatData{name(), input.ConsumeRandomLengthString(1200)},
                            lobby::Chat)
          .value;
    case 2:
      return lobby::Marshal(lobby::InviteData{name(), name()}, lobby::Invite).value;
    case 3:
      return lobby::Marshal(lobby::AcceptData{name(), name()}, lobby::Accept).value;
    case 4:
      return lobby::Marshal(lobby::DeclineData{name(), name()}, lobby::Decline).value;
    case 5:
      return lobby::Marshal(lobby::StartGameData{name(), game_id()}, lobby::StartGame).value;
    default:
      return lobby::Marshal(lobby::ErrorData{name()}, input.ConsumeIntegral<std::uint8_t>()).value;
  }
}

class Lobby {
 public:
  Lobby()
      : room_(
            [this]() -> support::Result<std::string> {
              return {std::string(kGameIds[next_game_++ % kGameIds.size()]), {}};
            },
            [this] { return now_; }, std::chrono::seconds(30)) {}

  void Open(std::size_t slot) {
    if (slots_[slot] != 0) return;
    slots_[slot] = next_id_++;
    // Slots share a few accounts, and some are guests, so names are refused as another's.
    const std::array<support::Owner, 3> accounts = {std::nullopt, 1000, 1001};
    room_.Open(slots_[slot], accounts[slot % accounts.size()]);
    framers_[slots_[slot]] =
        std::make_unique<json::StreamFramer>(lobby::MessageFramer(lobby_server::kMaxIncomingBytes));
  }

  // As the session does with what it reads.
  void Read(std::size_t slot, std::string_view bytes) {
    const ConnId id = slots_[slot];
    if (id == 0) return;
    framers_[id]->Push(bytes, [&](std::string_view chunk, json::ChunkKind kind) {
      if (slots_[slot] != id) return;  // sent away by an earlier chunk of this read
      switch (kind) {
        case json::ChunkKind::kMessage:
          return Receive(slot, chunk);
        case json::ChunkKind::kOverLimit:
          return Apply(id, room_.Reject(id, lobby_server::FramingFault::kOverLimit));
        case json::ChunkKind::kMalformed:
          return Apply(id, room_.Reject(id, lobby_server::FramingFault::kNotJson));
      }
    });
  }

  void Receive(std::size_t slot, std::string_view message) {
    const ConnId id = slots_[slot];
    if (id == 0) return;
    // Settled at once, as the lobby does without a database: a claim gives way to what its
    // answer does.
    lobby_server::Effects effects;
    for (lobby_server::Effect& effect : room_.Receive(id, message).steps) {
      const auto* claim = std::get_if<lobby_server::NameClaim>(&effect);
      if (claim == nullptr) {
        effects.Add(std::move(effect));
        continue;
      }
      names_owned_.Claim(*claim, [&](support::Result<std::optional<uid_t>> owner) {
        effects.Append(room_.NameOwnerFound(claim->id, owner.value));
      });
    }
    if (!message.empty() && message[0] == lobby::Name && names_.count(id) == 0) {
      // Joined when the newcomer is sent the player list.
      for (const lobby_server::Delivery& d : effects.Of<lobby_server::Delivery>()) {
        if (d.to == id && (*d.message)[0] == lobby::CurrentlyConnected) {
          names_[id] = lobby::Unmarshal<lobby::NameData>(message).value.Name;
        }
      }
    }
    Apply(id, std::move(effects));
  }

  void NameTimeout(std::size_t slot) {
    if (slots_[slot] != 0) Apply(slots_[slot], room_.NameTimeout(slots_[slot]));
  }

  // Time passes; each invitation that expires is a Decline to its inviter, from the invited
  // player by the name that player registered, and each accepted game that expires is an error
  // to each of its players naming the other by its registered name, beside a GameOff.
  void Expire() {
    now_ += std::chrono::seconds(20);
    for (const lobby_server::Delivery& d : room_.ExpireInvitations().Of<lobby_server::Delivery>()) {
      FUZZ_CHECK(IsOpen(d.to) && names_.count(d.to) != 0);
      std::string other;
      if ((*d.message)[0] == lobby::GameOff) {
        // The game that is off, told to the player by name beside the error that says why.
        FUZZ_CHECK(lobby::Unmarshal<lobby::StartGameData>(*d.message).value.To == names_[d.to]);
        continue;
      }
      if ((*d.message)[0] == lobby::Error) {
        const std::string text = lobby::Unmarshal<lobby::ErrorData>(*d.message).value.Message;
        const std::string_view before = "the game with ", after = " did not start in time";
        FUZZ_CHECK(text.starts_with(before) && text.ends_with(after));
        other = text.substr(before.size(), text.size() - before.size() - after.size());
      } else {
        FUZZ_CHECK((*d.message)[0] == lobby::Decline);
        const lobby::DeclineData decline = lobby::Unmarshal<lobby::DeclineData>(*d.message).value;
        FUZZ_CHECK(decline.To == names_[d.to]);
        other = decline.From;
      }
      bool registered = false;
      for (const auto& [id, name] : names_)
        registered = registered || (name == other && id != d.to);
      FUZZ_CHECK(registered);
    }
  }

  void Close(std::size_t slot) {
    const ConnId id = slots_[slot];
    if (id == 0) return;
    Apply(id, room_.Close(id, "closed by the client"));
    Gone(id);
  }

  // Between two steps: each registered name belongs to one connection still there.
  void CheckPresent() const {
    std::set<std::string> present;
    for (const auto& [id, name] : names_) FUZZ_CHECK(present.insert(name).second);
    FUZZ_CHECK(room_.PlayerCount() == names_.size());
    for (auto a = present.begin(); a != present.end(); ++a) {
      for (auto b = std::next(a); b != present.end(); ++b) {
        FUZZ_CHECK(!lobby_server::KeyOf(*a).value.LooksLike(lobby_server::KeyOf(*b).value));
      }
    }
  }

 private:
  void Apply(ConnId actor, lobby_server::Effects effects) {
    // Nothing is delivered to a connection after its close.
    std::set<ConnId> closed;
    for (const lobby_server::Effect& effect : effects.steps) {
      if (const auto* closing = std::get_if<lobby_server::Closing>(&effect)) {
        closed.insert(closing->id);
      } else if (const auto* d = std::get_if<lobby_server::Delivery>(&effect)) {
        FUZZ_CHECK(closed.count(d->to) == 0);
      }
    }
    for (const lobby_server::Delivery& d : effects.Of<lobby_server::Delivery>()) {
      FUZZ_CHECK(d.message && d.message->size() <= lobby_server::kMaxOutgoingBytes);
      FUZZ_CHECK(IsOneServerMessage(*d.message));
      FUZZ_CHECK(IsOpen(d.to));
      // Only joins and departures may give way to a newer player list.
      FUZZ_CHECK(!d.notice || (*d.message)[0] == lobby::Connect ||
                 (*d.message)[0] == lobby::Disconnect);
      const bool is_error = (*d.message)[0] == lobby::Error;
      FUZZ_CHECK(is_error || names_.count(d.to) != 0);
      const std::optional<std::string> actor_name = ActorIn(*d.message);
      if (actor_name == lobby_server::kLobbyName) {
        // The lobby's own announcement of a game: it names the starter first.
        const auto chat = lobby::Unmarshal<lobby::ChatData>(*d.message).value;
        FUZZ_CHECK(names_.count(actor) != 0 && chat.Message.starts_with(names_[actor] + " vs "));
      } else if (actor_name) {
        FUZZ_CHECK(names_.count(actor) != 0 && *actor_name == names_[actor]);
      }
    }
    for (const lobby_server::Closing& closing : effects.Of<lobby_server::Closing>()) {
      const ConnId id = closing.id;
      FUZZ_CHECK(id == actor && IsOpen(id));
      Gone(id);
      // The session ends and tells the room, which has nothing more to say about it.
      const lobby_server::Effects after = room_.Close(id, "sent away");
      FUZZ_CHECK(after.Of<lobby_server::Delivery>().empty() &&
                 after.Of<lobby_server::Closing>().empty());
    }
  }

  bool IsOpen(ConnId id) const {
    for (ConnId open : slots_) {
      if (open == id) return true;
    }
    return false;
  }

  void Gone(ConnId id) {
    for (ConnId& open : slots_) {
      if (open == id) open = 0;
    }
    names_.erase(id);  // the framer stays: the read that sent the connection away may go on
  }

  lobby_server::Room::Clock::time_point now_{};
  lobby_server::Room room_;
  lobby_server::MemoryNameOwners names_owned_;
  std::array<ConnId, 4> slots_{};  // 0: no connection in the slot
  ConnId next_id_ = 1;
  std::size_t next_game_ = 0;
  std::map<ConnId, std::string> names_;  // registered names
  std::map<ConnId, std::unique_ptr<json::StreamFramer>> framers_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Lobby lobby;
  while (input.remaining_bytes() > 0) {
    const std::uint8_t op = input.ConsumeIntegral<std::uint8_t>();
    const std::size_t slot = op % 4;
    switch (op / 4 % 8) {
      case 0:
      case 1:
        lobby.Open(slot);
        break;
      case 2:
        lobby.Close(slot);
        break;
      case 3:
        if (slot < 2) {
          lobby.NameTimeout(slot);
        } else {
          lobby.Expire();
        }
        break;
      case 4:
        lobby.Read(slot, input.ConsumeRandomLengthString(256));
        break;
      default:
        lobby.Receive(slot, WellFormedMessage(input));
        break;
    }
    lobby.CheckPresent();
  }
  return 0;
}
