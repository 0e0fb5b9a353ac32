#include "internal/network/server_list.hpp"

#include "internal/program/host_port.hpp"

namespace network {
namespace {

constexpr std::string_view kScheme = "nats://";

support::Error CheckServer(std::string_view url) {
  if (!url.starts_with(kScheme)) return support::Error::New("a server is nats://host:port");
  std::string_view rest = url.substr(kScheme.size());
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = rest.substr(0, at);
    if (user_info.empty() || user_info.find(':') == 0) {
      return support::Error::New("a server's user is missing before the password");
    }
    rest = rest.substr(at + 1);
  }
  if (const auto parsed = program::ParseHostPort(rest, program::PortUse::kDial); parsed.error) {
    return support::Error::New("a server's address: " + parsed.error.Text());
  }
  return {};
}

}  // namespace

support::Result<std::vector<std::string>> ParseServerList(std::string_view list) {
  std::vector<std::string> urls;
  while (true) {
    const auto comma = list.find(',');
    const std::string_view url = list.substr(0, comma);
    if (const support::Error error = CheckServer(url)) return {{}, error};
    urls.emplace_back(url);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return {std::move(urls), {}};
}

std::string Redacted(std::string_view url) {
  const auto start = url.starts_with(kScheme) ? kScheme.size() : 0;
  const auto at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  const auto colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

}  // namespace network
