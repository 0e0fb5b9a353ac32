#pragma once

// The steps that lead a real quarbel client from its name prompt into a game, test servers on
// the fixed ports playing the lobby and the game server. Each step waits as the harness does
// and records a failure when the client or a server does not do its part.
//
//   TestServer lobby("127.0.0.1:12345"), game("127.0.0.1:42069");
//   PtyProcess client({.argv = {QUARBEL_CLIENT_BIN}, .echo = false});
//   std::optional<Connection> lobby_conn = JoinLobby(client, lobby, "ann");
//   InvitationAccepted(client, *lobby_conn);
//   client.Write("\n");
//   std::optional<Connection> game_conn = GameOpened(client, game, "g1:ann");

#include <optional>
#include <string_view>

#include "tests/support/pty_process.hpp"
#include "tests/support/test_server.hpp"

namespace e2e {

// The client's cursor hidden: its terminal is raw and the game has begun.
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

// At the prompt, `name` typed; the lobby connection, once its Name message has arrived and
// the client waits in the lobby.
std::optional<Connection> JoinLobby(PtyProcess& client, TestServer& lobby, std::string_view name);

// The lobby says bob accepted the client's invitation to game `game_id`; returns once the
// client waits for Enter. The interrupt that asks for Enter is queued only after its text is
// shown, so a later message (carl connecting) is sent and awaited too.
void InvitationAccepted(PtyProcess& client, Connection& lobby_conn,
                        std::string_view game_id = "g1");

// The game connection the client opens, once its opening text ("g1:ann") has come and the
// client has hidden its cursor.
std::optional<Connection> GameOpened(PtyProcess& client, TestServer& game,
                                     std::string_view opening);

}  // namespace e2e
