#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "internal/program/log.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/server/lobby/conn_id.hpp"
#include "internal/server/lobby/name_owners.hpp"

namespace lobby_server {

struct Delivery {
  ConnId to;
  std::shared_ptr<const std::string> message;  // one whole lobby message; shared by a broadcast
  // A Connect or Disconnect that says no more than who is present, so that the player list,
  // once newer, tells a client the same; the session may send that instead.
  bool notice = false;
};

// A question about the records, answered to `to` alone with chat lines from the lobby: the
// welcome of one who joined, or a player's "!me" or "!top".
struct RecordQuery {
  enum class Kind { kWelcome, kMe, kTop };
  ConnId to;
  Kind kind;
  std::string name;  // whose record: the asker's own

  friend bool operator==(const RecordQuery&, const RecordQuery&) = default;
};

// Close the connection once what was delivered to it before has been written.
struct Closing {
  ConnId id;

  friend bool operator==(const Closing&, const Closing&) = default;
};

// One thing the room asks of the network side: tell the game server of a game it may seat or
// of one that is off, deliver a message, answer a question from the records, settle a name
// claim (answered with Room::NameOwnerFound), close a connection, or log a line.
using Effect = std::variant<server_link::Announcement, server_link::Void, Delivery, RecordQuery,
                            NameClaim, Closing, program::LogEntry>;

// What a step of the room asks of the network side, done in the order the room put it: the
// game server hears of a game before any player hears of it, and of a game that is off before
// its players do; what is delivered to a connection comes before its close.
struct Effects {
  std::vector<Effect> steps;

  void Add(Effect effect) { steps.push_back(std::move(effect)); }
  // `later`'s effects after these.
  void Append(Effects later);

  // The effects of one kind, in order.
  template <class Kind>
  std::vector<Kind> Of() const {
    std::vector<Kind> kind;
    for (const Effect& effect : steps) {
      if (const Kind* one = std::get_if<Kind>(&effect)) kind.push_back(*one);
    }
    return kind;
  }
};

}  // namespace lobby_server
