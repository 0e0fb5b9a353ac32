/*
 * Checks ParseHostPort against a table of texts, each either taken with its host and port or
 * refused with an exact message. Texts that are taken must also come back unchanged from Text.
 */
#include "internal/program/host_port.hpp"

#include <gtest/gtest.h>

#include <string>

namespace program {
namespace {

TEST(ParseHostPort, TakesAddressesAndHostNamesWithAPortAndSaysWhatIsWrong) {
  // One byte over the 63 that a label may have.
  const std::string long_label(64, 'a');
  struct Case {
    std::string text;
    PortUse use;
    std::string host;  // when taken
    int port;
    std::string error;  // when refused
  };
  const Case cases[] = {
      {"127.0.0.1:12345", PortUse::kDial, "127.0.0.1", 12345, ""},
      {"[::1]:65535", PortUse::kDial, "::1", 65535, ""},
      {"localhost:80", PortUse::kDial, "localhost", 80, ""},
      {"game-1.example.org:1", PortUse::kDial, "game-1.example.org", 1, ""},
      {"0.0.0.0:0", PortUse::kListen, "0.0.0.0", 0, ""},
      {"127.0.0.1:0", PortUse::kDial, "", 0, "the port is not a number from 1 to 65535"},
      {"127.0.0.1:65536", PortUse::kListen, "", 0, "the port is not a number from 0 to 65535"},
      {"127.0.0.1:+80", PortUse::kDial, "", 0, "the port is not a number from 1 to 65535"},
      {"127.0.0.1:-0", PortUse::kListen, "", 0, "the port is not a number from 0 to 65535"},
      {"127.0.0.1:", PortUse::kDial, "", 0, "the port is not a number from 1 to 65535"},
      {"127.0.0.1", PortUse::kDial, "", 0, "no port (want HOST:PORT)"},
      {"::1:80", PortUse::kDial, "", 0, "an IPv6 address goes in brackets, as [::1]:PORT"},
      {"[127.0.0.1]:80", PortUse::kDial, "", 0, "not an IPv6 address in the brackets"},
      {":80", PortUse::kDial, "", 0, "the host is neither an IP address nor a host name"},
      {"256.0.0.1:80", PortUse::kDial, "", 0, "the host is neither an IP address nor a host name"},
      {"-bad.org:80", PortUse::kDial, "", 0, "the host is neither an IP address nor a host name"},
      {"a..b:80", PortUse::kDial, "", 0, "the host is neither an IP address nor a host name"},
      {"a_b:80", PortUse::kDial, "", 0, "the host is neither an IP address nor a host name"},
      {long_label + ":80", PortUse::kDial, "", 0,
       "the host is neither an IP address nor a host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const support::Result<HostPort> parsed = ParseHostPort(c.text, c.use);
    if (c.error.empty()) {
      ASSERT_FALSE(parsed.error) << parsed.error.Text();
      // The cast loses nothing, as the ports of the rows that are taken lie between 0 and 65535.
      EXPECT_EQ(parsed.value, (HostPort{c.host, static_cast<std::uint16_t>(c.port)}));
      // Holds because these rows write the port without leading zeros; "localhost:080" could not
      // come back as it was written.
      EXPECT_EQ(parsed.value.Text(), c.text);
    } else {
      EXPECT_EQ(parsed.error.Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace program
