/*
 * Keeps a map, sorted by name, from each player present to whether they are in a game. Consecutive
 * Present calls count as parts of one list, and each other update calls Changed first, which ends
 * that list and drops the saved flags.
 */
#include "internal/board/presence.hpp"

namespace board {

void Presence::Connected(const std::string& name) {
  Changed();
  in_game_[name] = false;
}

void Presence::Disconnected(const std::string& name) {
  Changed();
  in_game_.erase(name);
}

void Presence::Present(const std::vector<std::string>& names) {
  if (!in_list_) {
    before_ = std::move(in_game_);
    // A moved-from map has no guaranteed content, so it is emptied explicitly.
    in_game_.clear();
    in_list_ = true;
  }
  for (const std::string& name : names) {
    const auto was = before_.find(name);
    // If bob was playing as the list began, he still is; a new name starts as false, and a
    // repeated one keeps its first entry.
    in_game_.try_emplace(name, was != before_.end() && was->second);
  }
}

void Presence::InGame(const std::string& name) {
  Changed();
  in_game_[name] = true;
}

void Presence::Back(const std::string& name) {
  Changed();
  // Looks the name up because operator[] would add an absent player.
  if (const auto found = in_game_.find(name); found != in_game_.end()) found->second = false;
}

void Presence::NoneInGame() {
  Changed();
  for (auto& entry : in_game_) entry.second = false;
}

void Presence::Changed() {
  in_list_ = false;
  before_.clear();
}

std::vector<Presence::Entry> Presence::Entries() const {
  std::vector<Entry> out;
  for (const auto& [name, in_game] : in_game_) out.push_back({name, in_game});
  return out;
}

std::optional<Announcement> ParseAnnouncement(std::string_view from, std::string_view message) {
  if (from != kLobbyName) return std::nullopt;
  constexpr std::string_view kVersus = " vs ";
  constexpr std::string_view kStarted = " started: /watch ";
  // Names hold no white space, so the first " vs " and the first " started" are the separators.
  const std::size_t versus = message.find(kVersus);
  if (versus == std::string_view::npos || versus == 0) return std::nullopt;
  const std::size_t started = message.find(kStarted, versus + kVersus.size());
  if (started == std::string_view::npos || started == versus + kVersus.size()) return std::nullopt;
  const std::string_view id = message.substr(started + kStarted.size());
  if (id.empty() || id.find(' ') != std::string_view::npos) return std::nullopt;
  // In "ann vs bob started: /watch g7" versus is 3 and started is 10, so the second name is 10 - 3
  // - 4 = 3 characters long.
  return Announcement{
      std::string(message.substr(0, versus)),
      std::string(message.substr(versus + kVersus.size(), started - versus - kVersus.size())),
      std::string(id)};
}

}  // namespace board
