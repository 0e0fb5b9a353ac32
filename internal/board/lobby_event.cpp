/*
 * Turns one lobby message into a LobbyEvent: the type byte picks the record, Unmarshal decodes the
 * message into it, and a failed decode ends in Unreadable. Text meant for the log passes through
 * Visible, while names, player lists and game ids are stored as received so that they can be
 * matched or sent back; the error text is the exception. The function keeps no state between
 * messages.
 */
#include "internal/board/lobby_event.hpp"

#include "internal/lobby/lobby_messages.hpp"
#include "internal/lobby/match_news.hpp"
#include "internal/support/visible.hpp"

namespace board {
namespace {

using support::Visible;

// Leaves name, game_id and players empty, so nothing from a message that failed to decode reaches
// the board. The callers pass fixed words for what, which is why it is not put through Visible.
LobbyEvent Unreadable(std::string_view what) {
  LobbyEvent event;
  event.kind = LobbyEvent::Kind::kUnreadable;
  event.lines.push_back(
      {"Not a properly formatted " + std::string(what) + " message", Look::kAlert});
  return event;
}

// Stores line as it is given, so the caller has to pass any server text in it through Visible
// first; name is meant to stay raw.
LobbyEvent Plain(LobbyEvent::Kind kind, std::string name, std::string line) {
  LobbyEvent event;
  event.kind = kind;
  event.name = std::move(name);
  event.lines.push_back({std::move(line), Look::kPlain});
  return event;
}

// Two players give "[ann bob]" and an empty list gives "[]". Each name is escaped on its own,
// before the separators are added.
std::string PlayerList(const std::vector<std::string>& players) {
  std::string out = "[";
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (i > 0) out += ' ';
    out += Visible(players[i]);
  }
  return out + "]";
}

}  // namespace

std::string InviteQuestion(std::string_view from) {
  return "Play " + Visible(from) + "? y accepts, n declines";
}

LobbyEvent InterpretLobbyMessage(std::string_view message) {
  using Kind = LobbyEvent::Kind;
  // Has to come before the switch, which reads message[0].
  if (message.empty()) return {};
  // Plain char may be signed; without the cast a type byte of 0x80 or more could turn negative and
  // match no positive constant.
  switch (static_cast<unsigned char>(message[0])) {
    case lobby::Chat: {
      auto chat = lobby::Unmarshal<lobby::ChatData>(message);
      if (chat.error) return Unreadable("chat");
      LobbyEvent event = Plain(Kind::kChat, chat.value.From,
                               Visible(chat.value.From) + " : " + Visible(chat.value.Message));
      // Parses the raw sender and text, not the escaped log line. The result stays empty for
      // ordinary chat, and the chat line is logged either way.
      event.announcement = ParseAnnouncement(chat.value.From, chat.value.Message);
      return event;
    }
    case lobby::Invite: {
      auto invite = lobby::Unmarshal<lobby::InviteData>(message);
      if (invite.error) return Unreadable("invite");
      LobbyEvent event = Plain(Kind::kInvite, invite.value.From,
                               Visible(invite.value.From) + " is inviting you to a game");
      // The question is a second log line, worded by the same function that callers outside use,
      // so the two cannot drift apart.
      event.lines.push_back({InviteQuestion(invite.value.From), Look::kPlain});
      return event;
    }
    case lobby::PendingInvite: {
      auto pending = lobby::Unmarshal<lobby::PendingInviteData>(message);
      if (pending.error) return Unreadable("pending invite");
      // The kind is kNone because there is only a line to log: the board has no state to change
      // and nothing to ask.
      return Plain(
          Kind::kNone, "",
          "Invite sent to " + Visible(pending.value.Recipient) + ", waiting for response...");
    }
    case lobby::Accepted: {
      auto accepted = lobby::Unmarshal<lobby::AcceptedData>(message);
      if (accepted.error) return Unreadable("accepted");
      LobbyEvent event = Plain(Kind::kAccepted, accepted.value.Accepter,
                               Visible(accepted.value.Accepter) +
                                   " accepted your invite. Press Enter to connect to game...");
      event.game_id = accepted.value.GameID;
      return event;
    }
    case lobby::StartGame: {
      auto start = lobby::Unmarshal<lobby::StartGameData>(message);
      if (start.error) return Unreadable("start game");
      // Carries no line, only the game to join, so Plain is not used here.
      LobbyEvent event;
      event.kind = Kind::kStartGame;
      event.game_id = start.value.GameID;
      return event;
    }
    case lobby::Decline: {
      auto decline = lobby::Unmarshal<lobby::DeclineData>(message);
      if (decline.error) return Unreadable("decline");
      return Plain(Kind::kNone, "", Visible(decline.value.From) + " declined your game invite");
    }
    case lobby::Disconnect: {
      auto gone = lobby::Unmarshal<lobby::DisconnectData>(message);
      if (gone.error) return Unreadable("disconnect");
      return Plain(Kind::kDisconnect, gone.value.From,
                   Visible(gone.value.From) + " has disconnected");
    }
    case lobby::Connect: {
      auto joined = lobby::Unmarshal<lobby::ConnectData>(message);
      if (joined.error) return Unreadable("connect");
      return Plain(Kind::kConnect, joined.value.From,
                   Visible(joined.value.From) + " has connected");
    }
    case lobby::CurrentlyConnected: {
      auto present = lobby::Unmarshal<lobby::CurrentlyConnectedData>(message);
      if (present.error) return Unreadable("currently connected");
      LobbyEvent event =
          Plain(Kind::kPlayers, "", "Current Players " + PlayerList(present.value.Players));
      // Moved only after PlayerList has read the names for the log line; the other order would
      // print an emptied list.
      event.players = std::move(present.value.Players);
      return event;
    }
    case lobby::Error: {
      auto error = lobby::Unmarshal<lobby::ErrorData>(message);
      if (error.error) return Unreadable("error");
      // Here name holds the escaped text, unlike the raw names of the other kinds, so it can be
      // shown as it is.
      LobbyEvent event =
          Plain(Kind::kError, Visible(error.value.Message), Visible(error.value.Message));
      // Plain sets the plain look, so the alert look is put on afterwards.
      event.lines.back().look = Look::kAlert;
      return event;
    }
    case lobby::InMatch:
    case lobby::BackInLobby:
    case lobby::InMatchNow: {
      // The three kinds of match news share the record used for the list of present players and
      // differ only in the type byte. They add no log line.
      auto players = lobby::Unmarshal<lobby::CurrentlyConnectedData>(message);
      if (players.error) return Unreadable("match news");
      LobbyEvent event;
      const int type = static_cast<unsigned char>(message[0]);
      event.kind = type == lobby::InMatch       ? Kind::kInMatch
                   : type == lobby::BackInLobby ? Kind::kBack
                                                : Kind::kInMatchNow;
      event.players = std::move(players.value.Players);
      return event;
    }
    case lobby::GameOff: {
      // Decoded with the start game record, of which only the game id is used.
      auto off = lobby::Unmarshal<lobby::StartGameData>(message);
      if (off.error) return Unreadable("game off");
      LobbyEvent event;
      event.kind = Kind::kGameOff;
      event.game_id = off.value.GameID;
      return event;
    }
    default:
      // An unknown type gives kNone with no lines, so it is ignored instead of being reported as
      // unreadable.
      return {};
  }
}

}  // namespace board
