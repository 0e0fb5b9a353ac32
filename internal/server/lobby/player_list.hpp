#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/server/lobby/conn_id.hpp"

namespace lobby_server {

// The names present in the lobby, kept as the CurrentlyConnected messages that list them, in
// order of joining, each at most `max_message_bytes` long. A join or a departure re-encodes
// only the message it touches, so the whole list, for a newcomer or for every client whose
// backlog it replaces, is a vector of shared messages that a change leaves mostly as it was.
// No two neighbouring messages would fit into one, so the list takes at most twice as many
// messages as the fewest it could.
class PlayerList {
 public:
  using Messages = std::vector<std::shared_ptr<const std::string>>;

  explicit PlayerList(std::size_t max_message_bytes);

  // `id` is not in the list yet; a name never holds more than a message's worth of bytes.
  void Add(ConnId id, const std::string& name);
  // Does nothing when `id` is not in the list.
  void Remove(ConnId id);

  // The whole list: one message at least, since an empty list is a message too. The same
  // object until the next Add or Remove.
  std::shared_ptr<const Messages> Current() const;
  // Current()->size(), without building it.
  std::size_t MessageCount() const { return parts_.empty() ? 1 : parts_.size(); }

 private:
  struct Entry {
    ConnId id;
    std::string name;
    std::size_t bytes;  // of the name inside the list: quotes and escapes
  };
  // The names of one message.
  struct Part {
    std::vector<Entry> entries;
    std::size_t bytes;                                   // of the whole message
    mutable std::shared_ptr<const std::string> message;  // null until encoded again
  };
  using PartIt = std::list<Part>::iterator;

  // Whether `a` and `b` would fit into one message.
  bool FitTogether(const Part& a, const Part& b) const;
  // Moves the names of `from` to the end of `into`, its neighbour before it, and drops `from`.
  void Merge(PartIt into, PartIt from);
  void Changed(Part& part);

  const std::size_t max_message_bytes_;
  const std::size_t empty_bytes_;  // of a message listing nobody
  std::list<Part> parts_;
  std::unordered_map<ConnId, PartIt> part_of_;
  mutable std::shared_ptr<const Messages> current_;  // null until built again
};

}  // namespace lobby_server
