/*
 * Translates between the player's typed words, the lobby's encoded messages and the console. Typed
 * commands become bytes that are returned for the caller to send, and lobby messages are decoded
 * and printed. An invitation or the start of a game also yields an InterrupterMessage, which
 * HandleInterruptInput later combines with the player's next words to make the answer. Throughout,
 * an empty result without an error means there is nothing further to do. Names and texts from the
 * lobby go through Visible before they are printed.
 */
#include "internal/client/client_utils.hpp"

#include "internal/lobby/lobby_messages.hpp"
#include "internal/support/console.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/visible.hpp"

namespace client {

// The help text is an Error so that HandleUserInput can hand it back in the error half of its
// Result, for a request for help as well as for input it does not know.
const support::Error help = support::Error::New(
    "use invite <player name> to invite a player\n"
    "chat or / to send a message to the lobby\n"
    "q or quit to leave the game");

namespace {

using support::Visible;
using support::console::Println;

// Puts exactly one space between words and none at the ends; an empty range gives an empty string.
std::string Join(std::vector<std::string>::const_iterator first,
                 std::vector<std::string>::const_iterator last) {
  std::string out;
  for (auto it = first; it != last; ++it) {
    if (it != first) out += ' ';
    out += *it;
  }
  return out;
}

// Encodes `record` under `type`; a failure is logged with `what` and returned.
template <class T>
support::Result<std::string> Encode(const T& record, int type, std::string_view what) {
  support::Result<std::string> encoded = lobby::Marshal(record, type);
  if (encoded.error) {
    support::debug_log::Debug(what, {support::debug_log::Text("error", encoded.error.Text())});
    // The value is emptied on failure, so a caller never finds bytes beside an error.
    return {"", encoded.error};
  }
  return encoded;
}

support::Result<std::string> Chat(std::string_view from, std::string message,
                                  std::string_view what) {
  return Encode(lobby::ChatData{std::string(from), std::move(message)}, lobby::Chat, what);
}

// Both ASCII and Unicode lower-casing map only "Y", "E" and "S" to "y", "e" and "s", so for
// the comparison with "y" and "yes" lower-casing ASCII letters is enough.
std::string AsciiLower(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

// The message half stays empty, so a failed decode cannot be taken for an invitation or a game
// start.
support::Result<InterrupterMessage> Failed(const char* text) {
  return {{}, support::Error::New(text)};
}

// Two players give "[ann bob]" and none give "[]". Each name is made visible by itself, before the
// separators are added.
std::string PlayerList(const std::vector<std::string>& players) {
  std::string out = "[";
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (i > 0) out += ' ';
    out += Visible(players[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// There are three outcomes to tell apart: bytes to send, an empty value without an error when
// there is nothing to send, and an error that carries either the help text or the wish to quit.
support::Result<std::string> HandleUserInput(const std::vector<std::string>& args,
                                             std::string_view username) {
  if (args.empty()) return {"", help};
  const std::string& command = args[0];
  if (command == "/" || command == "chat") {
    // A chat command without any words sends nothing and is not an error.
    if (args.size() == 1) return {};
    return Chat(username, Join(args.begin() + 1, args.end()),
                command == "/" ? "chat slash message was not properly marshalled"
                               : "chat message was not properly marshalled");
  }
  if (command == "h" || command == "help") return {"", help};
  // Quitting is reported as the end of input, so the caller can handle both in one way.
  if (command == "q" || command == "quit") return {"", support::EndOfInput()};
  if (command == "invite") {
    if (args.size() == 1) {
      Println("Please provide a player to invite ");
      return {};
    }
    // Only the first word after the command is the player's name; "invite ann bob" invites ann.
    return Encode(lobby::InviteData{std::string(username), args[1]}, lobby::Invite,
                  "invite message was not properly marshalled");
  }
  // Chat typed straight after the slash: "/hi all" arrives as "/hi" and "all", is joined again and
  // loses its first character, giving "hi all". A slash on its own was dealt with above and never
  // gets here.
  if (command.starts_with('/')) {
    return Chat(username, Join(args.begin(), args.end()).substr(1),
                "chat slash default message was not properly marshalled");
  }
  return {"", help};
}

// Answers an earlier interrupt, whose Content is the inviter's name for "invite" and the game id
// for "start_game".
support::Result<std::string> HandleInterruptInput(const InterrupterMessage& incoming,
                                                  const std::vector<std::string>& args,
                                                  std::string_view username) {
  if (incoming.InterruptType == "invite") {
    // Pressing Enter alone leaves the invitation unanswered, without an error.
    if (args.empty()) return {};
    const std::string answer = AsciiLower(args[0]);
    // Any other word falls through to the error at the end of the function; no message to the
    // inviter is encoded for it.
    if (answer == "y" || answer == "yes") {
      return Encode(lobby::AcceptData{std::string(username), incoming.Content}, lobby::Accept,
                    "accept message was not properly marshalled");
    }
  } else if (incoming.InterruptType == "start_game") {
    // The typed words are not looked at, so Enter alone is enough, as the prompt for an accepted
    // invite says. Only the game id is filled in.
    return Encode(lobby::StartGameData{"", incoming.Content}, lobby::StartGame,
                  "start game message was not properly marshalled");
  }
  return {"", support::Error::New("received a interrupt message that could not be handled {" +
                                  incoming.InterruptType + " " + incoming.Content + "}")};
}

// Prints what a lobby message says and returns an interrupt only for Invite, Accepted and
// StartGame. The other types return an empty one, and most undecodable messages come back as an
// error.
support::Result<InterrupterMessage> HandleServerMessage(std::string_view msg) {
  // The connection reader never hands on an empty chunk; without a type byte there is
  // nothing to show.
  if (msg.empty()) return {};
  // The cast keeps a byte above 127 from turning negative where char is signed.
  switch (static_cast<unsigned char>(msg[0])) {
    case lobby::Chat: {
      auto chat = lobby::Unmarshal<lobby::ChatData>(msg);
      if (chat.error) return Failed("Not a properly formatted chat message");
      Println(Visible(chat.value.From), ":", Visible(chat.value.Message));
      return {};
    }
    case lobby::Invite: {
      auto invite = lobby::Unmarshal<lobby::InviteData>(msg);
      if (invite.error) return Failed("Not a propertly formatted invite message");
      Println(Visible(invite.value.From), "is inviting you to a game\nType y to accept...");
      // The name is kept as it was received, not in its visible form, because it becomes the
      // recipient of the accept message and has to match the inviter.
      return {{"invite", invite.value.From}, {}};
    }
    case lobby::PendingInvite: {
      auto pending = lobby::Unmarshal<lobby::PendingInviteData>(msg);
      if (pending.error) return Failed("Not a properly formatted pending invite message");
      Println("Invite sent to", Visible(pending.value.Recipient), "\nWaiting for response...");
      return {};
    }
    case lobby::Accepted: {
      auto accepted = lobby::Unmarshal<lobby::AcceptedData>(msg);
      if (accepted.error) return Failed("Not a properly formatted accepted message");
      Println(Visible(accepted.value.Accepter), "accepted your invite.",
              "Press Enter to connect to game...");
      // Gives the same interrupt as StartGame below, so both sides of an invitation go on through
      // one path, with the game id as Content.
      return {{"start_game", accepted.value.GameID}, {}};
    }
    case lobby::StartGame: {
      auto start = lobby::Unmarshal<lobby::StartGameData>(msg);
      if (start.error) return Failed("Not a properly formatted start game message");
      return {{"start_game", start.value.GameID}, {}};
    }
    case lobby::Decline: {
      auto decline = lobby::Unmarshal<lobby::DeclineData>(msg);
      if (decline.error) return Failed("Not a properly formatted decline message");
      Println(Visible(decline.value.From), "declined your game invite");
      return {};
    }
    case lobby::Disconnect: {
      auto gone = lobby::Unmarshal<lobby::DisconnectData>(msg);
      if (gone.error) return Failed("Not a properly formatted disconnect message");
      Println(Visible(gone.value.From), "has disconnected");
      return {};
    }
    case lobby::Connect: {
      auto joined = lobby::Unmarshal<lobby::ConnectData>(msg);
      if (joined.error) return Failed("Not a properly formated connect message");
      Println(Visible(joined.value.From), "has connected");
      return {};
    }
    case lobby::CurrentlyConnected: {
      auto present = lobby::Unmarshal<lobby::CurrentlyConnectedData>(msg);
      if (present.error) return Failed("Not a properly formated connect message");
      // Heading and list are joined into one string and go out in a single write.
      support::BestEffort(support::console::WriteStdout("Current Players\n" +
                                                        PlayerList(present.value.Players) + "\n"));
      return {};
    }
    case lobby::Error: {
      auto error = lobby::Unmarshal<lobby::ErrorData>(msg);
      if (error.error) {
        // The type byte is left out of the logged bytes; msg holds at least that byte, so
        // substr(1) stays in range.
        support::debug_log::Debug("Received an indecipherable error message...",
                                  {support::debug_log::Bytes("msg", msg.substr(1))});
      }
      Println(red, Visible(error.value.Message), normal);
      return {};
    }
    default:
      // Types without a case here are passed over silently, so an unfamiliar message does not
      // count as a failure.
      return {};
  }
}

}  // namespace client
