#pragma once

#include "internal/server/game/records.hpp"

namespace game_server {

// A player's connection as a match sees it.
class Participant {
 public:
  virtual ~Participant() = default;

  // Queues one record. A player who cannot keep up is dropped rather than waited for, so the
  // call never blocks.
  virtual void Deliver(const Record& record) = 0;

  // Sends what is queued, then ends the connection.
  virtual void CloseAfterFlush() = 0;
};

}  // namespace game_server
