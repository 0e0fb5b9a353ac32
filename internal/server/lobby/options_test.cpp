/*
 * Feeds argument lists to ParseOptions and compares either the parsed value or the exact error
 * text, so rewording a message in the parser means changing these tables too. An empty error in a
 * row marks the arguments as acceptable.
 */
#include "internal/server/lobby/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lobby_server {
namespace {

TEST(OptionsTest, ListenAddressesAreParsedWithChecks) {
  struct Case {
    std::vector<const char*> args;
    std::string listen;  // "" when refused
    std::string error;
  };
  // The rows cover the default, both spellings of the flag, the highest port and the one past it,
  // a sign, an empty port, a host name and an IPv6 address without brackets.
  const std::vector<Case> cases = {
      {{}, "127.0.0.1:12345", ""},
      {{"--listen", "0.0.0.0:4000"}, "0.0.0.0:4000", ""},
      {{"--listen=[::1]:65535"}, "::1:65535", ""},
      {{"--listen"}, "", "--listen needs ADDR:PORT"},
      {{"--listen", "127.0.0.1"}, "", "listen address \"127.0.0.1\" is not ADDR:PORT"},
      {{"--listen", "127.0.0.1:65536"},
       "",
       "port in \"127.0.0.1:65536\" is not a number from 0 to 65535"},
      {{"--listen", "127.0.0.1:+80"},
       "",
       "port in \"127.0.0.1:+80\" is not a number from 0 to 65535"},
      {{"--listen", "127.0.0.1:"}, "", "port in \"127.0.0.1:\" is not a number from 0 to 65535"},
      {{"--listen", "localhost:80"}, "", "address in \"localhost:80\" is not an IP address"},
      {{"--listen", "::1:80"}, "", "an IPv6 address is written in brackets: \"::1:80\""},
      {{"--port", "80"}, "", "unknown argument \"--port\""},
  };
  for (const Case& c : cases) {
    const auto options = ParseOptions(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    if (c.error.empty()) {
      // ASSERT ends the test here, so the value of a failed parse is never looked at.
      ASSERT_FALSE(options.error) << options.error.Text();
      const auto& at = options.value.listen;
      // An address prints without brackets, which is why "[::1]:65535" is expected back as
      // "::1:65535".
      EXPECT_EQ(at.address().to_string() + ":" + std::to_string(at.port()), c.listen);
    } else {
      EXPECT_EQ(options.error.Text(), c.error);
    }
  }
}

TEST(OptionsTest, InviteTimeoutIsWholeSecondsWithinBounds) {
  struct Case {
    std::vector<const char*> args;
    int seconds;  // 0 when refused
    std::string error;
  };
  // Both ends of the range are accepted, 1 and 3600; 0 lies just below it, and "1.5" starts with a
  // valid number but does not end there.
  const std::vector<Case> cases = {
      {{}, 30, ""},
      {{"--invite-timeout", "1"}, 1, ""},
      {{"--invite-timeout=3600"}, 3600, ""},
      {{"--invite-timeout"}, 0, "--invite-timeout needs SECONDS"},
      {{"--invite-timeout", "0"},
       0,
       "--invite-timeout \"0\" is not a number of seconds from 1 to 3600"},
      {{"--invite-timeout=1.5"},
       0,
       "--invite-timeout \"1.5\" is not a number of seconds from 1 to 3600"},
  };
  for (const Case& c : cases) {
    const auto options = ParseOptions(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    if (c.error.empty()) {
      ASSERT_FALSE(options.error) << options.error.Text();
      EXPECT_EQ(options.value.invite_timeout, std::chrono::seconds(c.seconds));
    } else {
      EXPECT_EQ(options.error.Text(), c.error);
    }
  }
}

TEST(OptionsTest, HelpAndVersionAreCommands) {
  // "bad" has no colon and would be refused as an address, but --help returns before the address
  // is parsed.
  std::vector<const char*> help = {"--listen", "bad", "--help"};
  EXPECT_EQ(ParseOptions(help).value.command, Options::Command::kHelp);
  std::vector<const char*> version = {"--version"};
  EXPECT_EQ(ParseOptions(version).value.command, Options::Command::kVersion);
}

}  // namespace
}  // namespace lobby_server
