#include "internal/network/network_join.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.hpp"

namespace network {
namespace {

TEST(NetworkJoin, FlagsMakeTheSettingsOrSayWhatIsWrong) {
  e2e::TempFolder folder;
  std::ofstream(folder / "pw") << "s3cret\n";
  const struct {
    const char* url;
    const char* host;
    std::string creds;
    const char* error;
  } cases[] = {
      {"", "", "", ""},
      {"", "tilde", "", "--host-name and --network-creds need --network"},
      {"nats://127.0.0.1:4222", "", "", "--host-name: "},
      {"nats://127.0.0.1:4222", "Tilde", "", "--host-name: "},
      {"ftp://x", "tilde", "", "--network: "},
      {"nats://127.0.0.1:4222", "tilde", folder / "missing", "--network-creds "},
      {"nats://127.0.0.1:4222", "tilde", folder / "pw", ""},
  };
  for (const auto& c : cases) {
    const support::Result<std::optional<Join>> join =
        JoinFrom("quarbel-game", c.url, c.host, c.creds);
    if (std::string(c.error).empty()) {
      EXPECT_FALSE(join.error) << c.url << " " << c.host << ": " << join.error.Text();
    } else {
      ASSERT_TRUE(join.error) << c.url << " " << c.host;
      EXPECT_TRUE(join.error.Text().starts_with(c.error)) << join.error.Text();
    }
  }
  const support::Result<std::optional<Join>> tilde =
      JoinFrom("quarbel-game", "nats://127.0.0.1:4222", "tilde", folder / "pw");
  ASSERT_TRUE(tilde.value);
  EXPECT_EQ(tilde.value->host, "tilde");
  EXPECT_EQ(tilde.value->settings.name, "quarbel-game tilde");
  EXPECT_EQ(tilde.value->settings.servers, std::vector<std::string>{"nats://127.0.0.1:4222"});
  EXPECT_EQ(tilde.value->settings.credentials.user, "tilde");
  EXPECT_EQ(tilde.value->settings.credentials.password, "s3cret");
}

}  // namespace
}  // namespace network
