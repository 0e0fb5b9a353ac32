#pragma once

// What the network benchmarks share: lobbies on the hosts of a lab (tests/lab), and players
// that are sockets of the benchmark itself, each made inside its host's namespace.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/lab/lab.hpp"
#include "tests/support/pty_process.hpp"
#include "tests/support/temp_folder.hpp"

namespace bench {

[[noreturn]] void Die(const std::string& program, const std::string& why);

// A lobby on each of `hosts`, on the network, logging into `folder`.
std::vector<std::unique_ptr<e2e::PtyProcess>> StartLobbies(const lab::Lab& net,
                                                           const e2e::TempFolder& folder,
                                                           const std::vector<std::string>& hosts);

// `count` players of `host`'s lobby, named <prefix><i> (the host's name by default), their
// names sent.
std::vector<int> JoinPlayers(const lab::Lab& net, const std::string& host, int count,
                             const std::string& prefix = {});

// Reads what the lobbies send to `fds` until nothing has come for `quiet` (at most 30 s).
void Drain(const std::vector<int>& fds, std::chrono::milliseconds quiet);

void WriteAll(int fd, const std::string& bytes);

}  // namespace bench
