/*
 * Keeps the players' names split into parts, each of which encodes to one message within the size
 * limit. Add fills the last part or opens a new one, Remove joins neighbours that have become
 * small enough, and Current encodes only the parts changed since it last ran. Sizes are tracked by
 * arithmetic, so no message is encoded just to learn whether a name fits.
 */
#include "internal/server/lobby/player_list.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

#include "internal/lobby/lobby_messages.hpp"

namespace lobby_server {
namespace {

std::shared_ptr<const std::string> Encode(const lobby::CurrentlyConnectedData& list) {
  support::Result<std::string> bytes = lobby::Marshal(list, lobby::CurrentlyConnected);
  assert(!bytes.error && "a list of texts always encodes");
  return std::make_shared<const std::string>(std::move(bytes.value));
}

}  // namespace

PlayerList::PlayerList(std::size_t max_message_bytes)
    : max_message_bytes_(max_message_bytes), empty_bytes_(Encode({})->size()) {}

void PlayerList::Add(ConnId id, const std::string& name) {
  // A name's share of a message: its quoted JSON form, and a comma before all but the first.
  const std::size_t bytes = Encode({{name}})->size() - empty_bytes_;
  if (parts_.empty() || parts_.back().bytes + 1 + bytes > max_message_bytes_) {
    // Starting one byte low makes the first name come out right: empty_bytes_ - 1 + 1 + bytes.
    parts_.push_back({{}, empty_bytes_ - 1, nullptr});  // the comma it counts is not there
  }
  Part& part = parts_.back();
  // A name must fit into a message of its own, since a new part is the last resort.
  assert(part.bytes + 1 + bytes <= max_message_bytes_);
  part.entries.push_back({id, name, bytes});
  part.bytes += 1 + bytes;
  // The stored iterator must stay valid while other parts are added and erased.
  part_of_.emplace(id, std::prev(parts_.end()));
  Changed(part);
}

void PlayerList::Remove(ConnId id) {
  const auto found = part_of_.find(id);
  if (found == part_of_.end()) return;
  const PartIt part = found->second;
  part_of_.erase(found);
  const auto entry = std::find_if(part->entries.begin(), part->entries.end(),
                                  [id](const Entry& e) { return e.id == id; });
  part->bytes -= 1 + entry->bytes;
  part->entries.erase(entry);
  Changed(*part);
  if (part->entries.empty()) {
    parts_.erase(part);
    return;
  }
  // Merging erases the later part of a pair, so the removed entry's part survives the first merge
  // and can still be joined to the one before it.
  PartIt kept = part;
  if (const PartIt next = std::next(part); next != parts_.end() && FitTogether(*part, *next)) {
    Merge(part, next);
  }
  if (kept != parts_.begin()) {
    if (const PartIt before = std::prev(kept); FitTogether(*before, *kept)) Merge(before, kept);
  }
}

// The result is shared and never altered afterwards: a change to the list drops the cache and the
// next call builds a new vector, so holders of the old one keep what they had.
std::shared_ptr<const PlayerList::Messages> PlayerList::Current() const {
  if (current_) return current_;
  auto messages = std::make_shared<Messages>();
  messages->reserve(MessageCount());
  for (const Part& part : parts_) {
    if (!part.message) {
      lobby::CurrentlyConnectedData list;
      list.Players.reserve(part.entries.size());
      for (const Entry& entry : part.entries) list.Players.push_back(entry.name);
      part.message = Encode(list);
      assert(part.message->size() == part.bytes);
    }
    messages->push_back(part.message);
  }
  // An empty list is still sent as one message, so the result always holds at least one.
  if (parts_.empty()) messages->push_back(Encode({}));
  current_ = std::move(messages);
  return current_;
}

// With a limit of 100 and an empty message of 20, parts of 60 and 59 just fit: 60 + 59 - 20 + 1 =
// 100.
bool PlayerList::FitTogether(const Part& a, const Part& b) const {
  // The second message's frame goes, a comma between the two lists comes.
  return a.bytes + b.bytes - empty_bytes_ + 1 <= max_message_bytes_;
}

void PlayerList::Merge(PartIt into, PartIt from) {
  into->bytes += from->bytes - empty_bytes_ + 1;
  for (Entry& entry : from->entries) {
    // Each moved player must point to the new part before the old one is erased, or a later Remove
    // would follow a dead iterator.
    part_of_[entry.id] = into;
    into->entries.push_back(std::move(entry));
  }
  parts_.erase(from);
  Changed(*into);
}

void PlayerList::Changed(Part& part) {
  part.message.reset();
  current_.reset();
}

}  // namespace lobby_server
