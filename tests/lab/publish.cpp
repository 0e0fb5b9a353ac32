// quarbel-lab-publish SERVERS USER PASSWORD_FILE SUBJECT DATA: one message published on the
// network as USER, for tests that play a host that speaks out of turn. Exits 0 once the
// message is handed to the server (which may still refuse it) and the link has had a moment
// to carry it and any refusal back; 1 when the link never came up.
#include <asio/io_context.hpp>
#include <chrono>
#include <string>

#include "internal/network/connection.hpp"
#include "internal/network/credentials.hpp"
#include "internal/network/server_list.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 6) return 2;
  asio::io_context io;
  network::Settings settings;
  settings.servers = network::ParseServerList(argv[1]).value;
  settings.credentials = network::ReadCredentials(argv[3], argv[2]).value;
  settings.name = "quarbel-lab-publish";
  bool up = false;
  auto connection =
      network::Connection::Open(io, settings, {.message = {}, .link = [&](bool now) { up = now; }});
  if (connection.error) return 1;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!up && std::chrono::steady_clock::now() < deadline) {
    io.run_for(10ms);
    io.restart();
  }
  if (!up) return 1;
  if (connection.value->Publish(argv[4], argv[5])) return 1;
  io.run_for(500ms);
  return 0;
}
