#include <gtest/gtest.h>

#include <algorithm>

#include "internal/match/host_name.hpp"
#include "internal/network/server_list.hpp"
#include "internal/network/subjects.hpp"

namespace network {
namespace {

TEST(HostName, TakesLowercaseLettersDigitsAndDashesUpTo20Bytes) {
  struct Case {
    std::string_view name;
    bool ok;
  };
  for (const Case& c :
       {Case{"tilde", true}, Case{"sdf-1", true}, Case{"9", true},
        Case{"abcdefghij0123456789", true}, Case{"", false}, Case{"abcdefghij0123456789x", false},
        Case{"-tilde", false}, Case{"Tilde", false}, Case{"til.de", false}, Case{"til*", false},
        Case{">", false}, Case{"tilde@x", false}, Case{"ti de", false}}) {
    EXPECT_EQ(match::HostNameProblem(c.name).empty(), c.ok) << c.name;
  }
}

TEST(ServerList, ParsesACommaSeparatedListAndNeverRepeatsItInAnError) {
  const auto list = ParseServerList("nats://tilde:s3cret@10.0.0.1:4222,nats://10.0.0.2:4223");
  ASSERT_FALSE(list.error);
  EXPECT_EQ(list.value, (std::vector<std::string>{"nats://tilde:s3cret@10.0.0.1:4222",
                                                  "nats://10.0.0.2:4223"}));
  for (const char* bad :
       {"", "10.0.0.1:4222", "nats://10.0.0.1", "nats://:s3cret@10.0.0.1:4222",
        "nats://10.0.0.1:4222,", "http://10.0.0.1:4222", "nats://tilde:s3cret@10.0.0.1:99999"}) {
    const auto parsed = ParseServerList(bad);
    ASSERT_TRUE(parsed.error) << bad;
    EXPECT_EQ(parsed.error.Text().find("s3cret"), std::string::npos) << parsed.error.Text();
  }
}

TEST(ServerList, RedactsThePasswordOnly) {
  EXPECT_EQ(Redacted("nats://tilde:s3cret@10.0.0.1:4222"), "nats://tilde:***@10.0.0.1:4222");
  EXPECT_EQ(Redacted("nats://a:b:c@d@10.0.0.1:4222"), "nats://a:***@10.0.0.1:4222");
  EXPECT_EQ(Redacted("nats://10.0.0.1:4222"), "nats://10.0.0.1:4222");
  EXPECT_EQ(Redacted("nats://token@10.0.0.1:4222"), "nats://token@10.0.0.1:4222");
}

TEST(Subjects, NameTheirHostSecond) {
  EXPECT_EQ(HostSubject("tilde", "lobby"), "quarbel.tilde.lobby");
  EXPECT_EQ(HostOfSubject("quarbel.tilde.lobby"), "tilde");
  EXPECT_EQ(HostOfSubject("quarbel.tilde.lobby.x"), "tilde");
  for (const char* none : {"quarbel.tilde", "quarbel..lobby", "quarbel.Tilde.lobby", "other.a.b",
                           "quarbel.*.lobby", "quarbel"}) {
    EXPECT_EQ(HostOfSubject(none), "") << none;
  }
  const Permissions tilde = HostPermissions("tilde");
  ASSERT_FALSE(tilde.publish.empty());
  EXPECT_EQ(tilde.publish.front(), "quarbel.tilde.>");
  // The results' stream may be made and read, through a leaf or at the hub; never changed.
  for (const char* right : {"$JS.hub.API.STREAM.CREATE.RESULTS", "$JS.API.STREAM.CREATE.RESULTS",
                            "$JS.hub.API.CONSUMER.MSG.NEXT.RESULTS.*", "$JS.ACK.RESULTS.>"}) {
    EXPECT_NE(std::find(tilde.publish.begin(), tilde.publish.end(), right), tilde.publish.end())
        << right;
  }
  for (const std::string& right : tilde.publish) {
    for (const char* change : {"STREAM.DELETE", "STREAM.UPDATE", "STREAM.PURGE", "STREAM.MSG"}) {
      EXPECT_EQ(right.find(change), std::string::npos) << right;
    }
  }
  EXPECT_EQ(tilde.subscribe, (std::vector<std::string>{"quarbel.>", "_INBOX.>"}));
}

}  // namespace
}  // namespace network
