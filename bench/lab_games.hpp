#pragma once

// What the relay benchmarks share: game servers on the hosts of a lab (tests/lab), the lobby's
// link to them played by the benchmark, and the benchmark's own NATS connections to a host's
// leaf, for the floors.

#include <nats/nats.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/pong/pong.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/support/unique_fd.hpp"
#include "tests/lab/lab.hpp"
#include "tests/support/pty_process.hpp"
#include "tests/support/temp_folder.hpp"

namespace bench {

// The calling thread in `host`'s network namespace for the scope.
class InsideHost {
 public:
  InsideHost(const lab::Lab& net, std::string_view host);
  ~InsideHost();
  InsideHost(const InsideHost&) = delete;
  InsideHost& operator=(const InsideHost&) = delete;

 private:
  support::UniqueFd saved_;
};

// quarbel-game on a host of the lab, its log in a file, so that a busy server never waits for
// a reader of it.
struct GameServer {
  std::unique_ptr<e2e::PtyProcess> process;
  std::string log;

  // Waits (boundedly) until the log holds `text`.
  void Await(std::string_view text) const;
};

// quarbel-game on `host`, on the network, its lobby link at `folder`/<host>.sock, with `flags`
// added; returned once it is on the network.
GameServer StartGameServer(const lab::Lab& net, const e2e::TempFolder& folder,
                           const std::string& host, const std::vector<std::string>& flags);

// The lobby's side of the link at `path`: says hello, announces `games` and that they are all.
support::UniqueFd Announce(const std::string& path,
                           const std::vector<server_link::Announcement>& games);

// A state of a match in play (3-2, both paddles off centre), as the relay carries them back;
// a benchmark sets its ball and message.
pong::GameState MidMatchState();

// A connection of the benchmark to `host`'s leaf, as the host's own user, one write per publish.
natsConnection* ConnectToLeaf(const lab::Lab& net, const std::string& host);

}  // namespace bench
