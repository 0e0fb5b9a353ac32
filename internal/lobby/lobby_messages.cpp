#include "internal/lobby/lobby_messages.hpp"

namespace lobby {

template <class T>
support::Result<std::string> Marshal(const T&, int) {
  return {{}, support::Error::New("not yet")};
}

template <class T>
support::Result<T> Unmarshal(std::string_view) {
  return {{}, support::Error::New("not yet")};
}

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

}  // namespace lobby
