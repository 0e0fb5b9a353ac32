/*
 * Converts lobby records to and from their wire form, a type byte followed by a JSON value, and
 * supplies the check by which a framer decides how to cut a lobby stream. The JsonFields overloads
 * tie JSON keys to record members, and Marshal and Unmarshal pass the records to the JSON encoder
 * and decoder. DecodesAsItsType picks the record from the type byte and tries Unmarshal on it;
 * MessageFramer hands that function to the framer.
 */
#include "internal/lobby/lobby_messages.hpp"

#include <tuple>

#include "internal/json/decode.hpp"
#include "internal/json/encode.hpp"
#include "internal/lobby/match_news.hpp"

namespace lobby {

// The JSON form of each record: its members in order, with their keys.
static constexpr auto JsonFields(json::Type<NameData>) {
  // The string is the key on the wire, so changing it changes the protocol, whereas the member can
  // be renamed freely.
  return std::tuple{json::Field{"name", &NameData::Name}};
}
static constexpr auto JsonFields(json::Type<ChatData>) {
  return std::tuple{json::Field{"from", &ChatData::From},
                    json::Field{"message", &ChatData::Message}};
}
static constexpr auto JsonFields(json::Type<InviteData>) {
  return std::tuple{json::Field{"from", &InviteData::From}, json::Field{"to", &InviteData::To}};
}
static constexpr auto JsonFields(json::Type<PendingInviteData>) {
  return std::tuple{json::Field{"recipient", &PendingInviteData::Recipient}};
}
static constexpr auto JsonFields(json::Type<AcceptData>) {
  return std::tuple{json::Field{"from", &AcceptData::From}, json::Field{"to", &AcceptData::To}};
}
static constexpr auto JsonFields(json::Type<AcceptedData>) {
  return std::tuple{json::Field{"accepter", &AcceptedData::Accepter},
                    json::Field{"game_id", &AcceptedData::GameID}};
}
static constexpr auto JsonFields(json::Type<StartGameData>) {
  return std::tuple{json::Field{"to", &StartGameData::To},
                    json::Field{"game_id", &StartGameData::GameID}};
}
static constexpr auto JsonFields(json::Type<DeclineData>) {
  return std::tuple{json::Field{"from", &DeclineData::From}, json::Field{"to", &DeclineData::To}};
}
static constexpr auto JsonFields(json::Type<DisconnectData>) {
  return std::tuple{json::Field{"from", &DisconnectData::From}};
}
static constexpr auto JsonFields(json::Type<ConnectData>) {
  return std::tuple{json::Field{"from", &ConnectData::From}};
}
static constexpr auto JsonFields(json::Type<CurrentlyConnectedData>) {
  return std::tuple{json::Field{"players", &CurrentlyConnectedData::Players}};
}
static constexpr auto JsonFields(json::Type<ErrorData>) {
  return std::tuple{json::Field{"message", &ErrorData::Message}};
}

template <class T>
support::Result<std::string> Marshal(const T& msg, int header) {
  support::Result<std::string> result;
  // Only the low eight bits are sent: a header of 265 goes out as 9.
  result.value += static_cast<char>(header & 0xFF);
  result.error = json::AppendEncoded(result.value, msg);
  // Drops the type byte already written, so a failed call returns an empty string instead of part
  // of a message.
  if (result.error) result.value.clear();
  return result;
}

// Skips the type byte without comparing it with T, so the caller has to choose the record that
// belongs to it.
template <class T>
support::Result<T> Unmarshal(std::string_view msg) {
  support::Result<T> result;
  // substr(1) below would throw on an empty view. A lone type byte gets past this and gives the
  // decoder an empty text.
  if (msg.empty()) {
    result.error = support::Error::New("lobby: empty message");
    return result;
  }
  result.error = json::Decode(msg.substr(1), result.value);
  return result;
}

// The templates are defined in this source file, so other files can link only against the
// instantiations listed here. A new record needs a line below as well as its JsonFields.
#define QUARBEL_LOBBY_RECORD(T)                                 \
  template support::Result<std::string> Marshal(const T&, int); \
  template support::Result<T> Unmarshal(std::string_view);
QUARBEL_LOBBY_RECORD(NameData)
QUARBEL_LOBBY_RECORD(ChatData)
QUARBEL_LOBBY_RECORD(InviteData)
QUARBEL_LOBBY_RECORD(PendingInviteData)
QUARBEL_LOBBY_RECORD(AcceptData)
QUARBEL_LOBBY_RECORD(AcceptedData)
QUARBEL_LOBBY_RECORD(StartGameData)
QUARBEL_LOBBY_RECORD(DeclineData)
QUARBEL_LOBBY_RECORD(DisconnectData)
QUARBEL_LOBBY_RECORD(ConnectData)
QUARBEL_LOBBY_RECORD(CurrentlyConnectedData)
QUARBEL_LOBBY_RECORD(ErrorData)
#undef QUARBEL_LOBBY_RECORD

namespace {

// Does a full decode and keeps only whether it succeeded.
template <class T>
bool Decodes(std::string_view message) {
  return !Unmarshal<T>(message).error;
}

}  // namespace

bool DecodesAsItsType(std::string_view message) {
  if (message.empty()) return false;
  // The cast keeps bytes from 0x80 up positive, so they compare as 128 to 255 where char is
  // signed.
  switch (static_cast<unsigned char>(message[0])) {
    case Name:
      return Decodes<NameData>(message);
    case Chat:
      return Decodes<ChatData>(message);
    case Invite:
      return Decodes<InviteData>(message);
    case PendingInvite:
      return Decodes<PendingInviteData>(message);
    case Accept:
      return Decodes<AcceptData>(message);
    case Accepted:
      return Decodes<AcceptedData>(message);
    case StartGame:
    case GameOff:
      return Decodes<StartGameData>(message);
    case Decline:
      return Decodes<DeclineData>(message);
    case Disconnect:
      return Decodes<DisconnectData>(message);
    case Connect:
      return Decodes<ConnectData>(message);
    case CurrentlyConnected:
    case InMatch:
    case BackInLobby:
    case InMatchNow:
      return Decodes<CurrentlyConnectedData>(message);
    case Error:
      return Decodes<ErrorData>(message);
    // An unlisted type counts as not decoding, whatever its value holds.
    default:
      return false;
  }
}

json::StreamFramer MessageFramer(std::size_t limit) {
  return json::StreamFramer(json::Layout::kTypeByteThenValue, DecodesAsItsType, limit);
}

}  // namespace lobby
