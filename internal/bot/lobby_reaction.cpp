/*
 * Turns one lobby message into a LobbyReaction and has no effect of its own: sending the reply,
 * logging the note and starting the game are left to the caller. The first byte picks the message
 * type. A case that can use its message returns from inside the switch, while one that cannot
 * breaks out to the shared warning at the end.
 */
#include "internal/bot/lobby_reaction.hpp"

#include "internal/lobby/lobby_messages.hpp"

namespace bot {

LobbyReaction ReactToLobby(std::string_view message, std::string_view name, bool has_room) {
  LobbyReaction reaction;
  if (message.empty()) return reaction;
  switch (static_cast<unsigned char>(message[0])) {
    case lobby::Invite: {
      const auto invite = lobby::Unmarshal<lobby::InviteData>(message);
      if (invite.error) break;
      // Room matters for invitations only; a StartGame is followed even when has_room is false.
      if (!has_room) {
        reaction.reply =
            lobby::Marshal(lobby::DeclineData{std::string(name), invite.value.From}, lobby::Decline)
                .value;
        reaction.note = {program::LogLevel::kInfo,
                         "declining, no room for another game",
                         {{"from", invite.value.From}}};
        return reaction;
      }
      reaction.reply =
          lobby::Marshal(lobby::AcceptData{std::string(name), invite.value.From}, lobby::Accept)
              .value;
      reaction.note = {program::LogLevel::kInfo, "accepting", {{"from", invite.value.From}}};
      return reaction;
    }
    case lobby::StartGame: {
      const auto start = lobby::Unmarshal<lobby::StartGameData>(message);
      // An empty id is treated as unreadable, because an empty game_id in the reaction means that
      // no game starts.
      if (start.error || start.value.GameID.empty()) break;
      reaction.game_id = start.value.GameID;
      reaction.note = {program::LogLevel::kInfo, "game starts", {{"game", start.value.GameID}}};
      return reaction;
    }
    case lobby::Error: {
      const auto error = lobby::Unmarshal<lobby::ErrorData>(message);
      if (error.error) break;
      reaction.note = {program::LogLevel::kWarn, "lobby error", {{"message", error.value.Message}}};
      return reaction;
    }
    // Other types, such as chat, give an empty reaction without a note, so the warning below is
    // kept for messages that should have been readable.
    default:
      return reaction;
  }
  reaction.note = {program::LogLevel::kWarn, "unreadable message", {{"message", message}}};
  return reaction;
}

}  // namespace bot
