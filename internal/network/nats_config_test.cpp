#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "internal/network/nats_config.hpp"
#include "internal/network/secrets.hpp"

namespace network {
namespace {

// nats-server's own check of a configuration file (-t), which also reads what it includes.
bool ServerTakes(const std::string& dir, const std::string& file) {
  const std::string command = "nats-server -t -c '" + dir + "/" + file + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class NatsConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarbel-nats-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(dir_ + "/" + file) << text;
  }
  std::string dir_;
};

TEST(Secrets, PasswordsAreLongRandomAndHashedAsBcrypt) {
  const auto one = NewPassword();
  const auto two = NewPassword();
  ASSERT_FALSE(one.error);
  ASSERT_FALSE(two.error);
  EXPECT_EQ(one.value.size(), 32u);
  EXPECT_NE(one.value, two.value);
  EXPECT_EQ(
      one.value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
      std::string::npos);
  const auto hash = BcryptHash(one.value);
  ASSERT_FALSE(hash.error);
  EXPECT_TRUE(hash.value.starts_with("$2b$11$")) << hash.value;
  crypt_data data{};
  EXPECT_EQ(std::string(crypt_r(one.value.c_str(), hash.value.c_str(), &data)), hash.value);
  EXPECT_NE(std::string(crypt_r(two.value.c_str(), hash.value.c_str(), &data)), hash.value);
}

TEST_F(NatsConfig, HubServersAndALeafAreTakenByNatsServer) {
  const std::vector<HostUser> users{{"tilde", BcryptHash("pw1").value},
                                    {"sdf", BcryptHash("pw2").value}};
  Write("hub-users.conf", HubUsersConfig(users));
  const HubLayout layout{"10.0.0.1", dir_ + "/store", "hub-users.conf"};
  std::set<std::string> names;
  for (int i = 0; i < kHubServers; ++i) {
    const std::string file = "hub-" + std::to_string(i + 1) + ".conf";
    const std::string text = HubServerConfig(layout, i);
    Write(file, text);
    EXPECT_TRUE(ServerTakes(dir_, file)) << text;
    names.insert(text.substr(0, text.find("listen")));
  }
  EXPECT_EQ(names.size(), 3u);  // each its own name and ports
  const std::string users_text = HubUsersConfig(users);
  // At the hub each host speaks on every subject but the other hosts' own.
  EXPECT_NE(users_text.find(R"(publish: { allow: ["quarbel.>", )"), std::string::npos)
      << users_text;
  EXPECT_NE(users_text.find(R"(deny: ["quarbel.sdf.>"] })"), std::string::npos) << users_text;
  EXPECT_EQ(users_text.find("pw1"), std::string::npos);

  LeafLayout layout_of_leaf;
  layout_of_leaf.host = "tilde";
  layout_of_leaf.password = "pw1";
  layout_of_leaf.password_hash = users[0].password_hash;
  layout_of_leaf.hub = {"10.0.0.1:7422", "10.0.0.1:7423"};
  const std::string leaf = LeafConfig(layout_of_leaf);
  Write("leaf.conf", leaf);
  EXPECT_TRUE(ServerTakes(dir_, "leaf.conf")) << leaf;
  EXPECT_NE(leaf.find("nats-leaf://tilde:pw1@10.0.0.1:7423"), std::string::npos) << leaf;
}

}  // namespace
}  // namespace network
