/*
 * Tests the wrappers from outside: the shared compressed schema, the exact wire bytes, parsing,
 * text output and reflection. The schema tests unpack the gzip stream and compare it with the
 * descriptor the runtime reports. The wire tests compare bytes spelled out by hand, so an error
 * made alike in writing and reading would still show. Request builds the filled-in message most of
 * them start from.
 */
#include "internal/pong/game_messages.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/gzip_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace pong::game_messages {
namespace {

using namespace std::string_literals;

// Defined first: the gzip form is made on the first request in the process, and ctest runs
// each test in a process of its own.
TEST(GameMessagesDescriptor, ConcurrentFirstRequestsShareOneForm) {
  constexpr int kThreads = 8;
  // Holds every thread until all eight have arrived, so that their first requests overlap as much
  // as possible.
  std::latch start(kThreads);
  // Sized in advance, so each thread writes its own element and the vector never moves.
  std::vector<std::string_view> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it; the rest outlives the threads,
    // which are joined below.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Odd threads ask through one class and even ones through the other, as both must end up
      // with the same form.
      seen[i] = i % 2 ? ClientUpdateRequest::Descriptor().gzipped_file
                      : ServerUpdateMessage::Descriptor().gzipped_file;
    });
  }
  for (std::thread& t : threads) t.join();
  // Without this, eight empty views would pass the comparisons below.
  ASSERT_FALSE(seen[0].empty());
  for (std::string_view form : seen) {
    // The same address, not just equal bytes, shows that the form was made once.
    EXPECT_EQ(form.data(), seen[0].data());
    EXPECT_EQ(form, seen[0]);
  }
}

std::string Gunzip(std::string_view gzipped) {
  google::protobuf::io::ArrayInputStream source(gzipped.data(), static_cast<int>(gzipped.size()));
  google::protobuf::io::GzipInputStream gzip(&source, google::protobuf::io::GzipInputStream::GZIP);
  std::string out;
  const void* chunk;
  // Next lends out a piece of the stream's own buffer that the following call may overwrite, so
  // each piece is appended at once.
  int size;
  while (gzip.Next(&chunk, &size)) out.append(static_cast<const char*>(chunk), size);
  // Next returns false at the end and on damaged data alike; only the message tells them apart.
  EXPECT_EQ(gzip.ZlibErrorMessage(), nullptr);
  return out;
}

TEST(GameMessagesDescriptor, GzipHoldsExactlyTheSerializedFile) {
  const DescriptorForm form = ServerUpdateMessage::Descriptor();
  ASSERT_GE(form.gzipped_file.size(), 3u);
  EXPECT_EQ(form.gzipped_file.substr(0, 3), "\x1f\x8b\x08"s);  // gzip magic, deflate

  google::protobuf::FileDescriptorProto file;
  // The cast picks the overload, since a bare nullptr would fit both. A view of the type is enough
  // to reach the schema file.
  ProtoReflect(static_cast<const ServerUpdateMessage*>(nullptr)).descriptor->file()->CopyTo(&file);
  // Compares the unpacked bytes, because the compressed ones may differ between zlib builds.
  EXPECT_EQ(Gunzip(form.gzipped_file), file.SerializeAsString());
}

TEST(GameMessagesDescriptor, IndexPathsAndSharedStorage) {
  const DescriptorForm server = ServerUpdateMessage::Descriptor();
  const DescriptorForm client = ClientUpdateRequest::Descriptor();
  EXPECT_EQ(server.index_path, std::vector<int>{0});
  EXPECT_EQ(client.index_path, std::vector<int>{1});
  EXPECT_EQ(server.gzipped_file.data(), client.gzipped_file.data());
  // A later request gets the first one's bytes and does not build them again.
  EXPECT_EQ(ServerUpdateMessage::Descriptor().gzipped_file.data(), server.gzipped_file.data());
}

ClientUpdateRequest Request(std::string type, std::string value, std::int32_t player) {
  ClientUpdateRequest r;
  r.SetType(type);
  r.SetValue(value);
  r.SetPlayer(player);
  return r;
}

TEST(GameMessagesWire, ClientUpdateRequestBytes) {
  const struct {
    const char* name;
    ClientUpdateRequest request;
    std::string wire;
  } cases[] = {
      {"defaults are left out", Request("", "", 0), ""},
      {"player -1 is ZigZag 1", Request("", "", -1), "\x18\x01"s},
      {"player 1 is ZigZag 2", Request("", "", 1), "\x18\x02"s},
      {"lowest player", Request("", "", std::numeric_limits<std::int32_t>::min()),
       "\x18\xff\xff\xff\xff\x0f"s},
      {"strings are length-delimited", Request("up", "", 0), "\x0a\x02up"s},
      {"all fields in number order", Request("m", "v", -2), "\x0a\x01m\x12\x01v\x18\x03"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.Serialize(), c.wire);
  }
}

TEST(GameMessagesWire, RoundTripKeepsEveryField) {
  // The value has a two-byte UTF-8 character and a zero byte inside, so a step that stopped at the
  // zero would lose the x.
  const ClientUpdateRequest sent = Request("move", "ü\0x"s, -123456);
  const auto request = ClientUpdateRequest::Parse(sent.Serialize());
  ASSERT_FALSE(request.error) << request.error.Text();
  EXPECT_EQ(request.value.Type(), "move");
  EXPECT_EQ(request.value.Value(), "ü\0x"s);
  EXPECT_EQ(request.value.Player(), -123456);

  ServerUpdateMessage update;
  update.SetType("score");
  update.SetValue("3:1");
  const auto parsed = ServerUpdateMessage::Parse(update.Serialize());
  ASSERT_FALSE(parsed.error) << parsed.error.Text();
  EXPECT_EQ(parsed.value.Type(), "score");
  EXPECT_EQ(parsed.value.Value(), "3:1");
}

TEST(GameMessagesWire, BrokenBytesAreAnError) {
  // A length that runs past the end, and a field number 0.
  for (const std::string& wire : {"\x0a\x05up"s, "\x00\x01"s}) {
    // The first input promises five bytes of text where only two follow. Field 1 is a string in
    // both messages, so both must refuse it.
    EXPECT_TRUE(ClientUpdateRequest::Parse(wire).error);
    EXPECT_TRUE(ServerUpdateMessage::Parse(wire).error);
  }
}

TEST(GameMessages, ResetGivesDefaults) {
  ClientUpdateRequest request = Request("t", "v", 7);
  request.Reset();
  EXPECT_EQ(request.Type(), "");
  EXPECT_EQ(request.Value(), "");
  EXPECT_EQ(request.Player(), 0);
  // The fields must also be gone from the wire, not only read as defaults.
  EXPECT_EQ(request.Serialize(), "");
}

TEST(GameMessages, StringIsOneLineOfTextFormat) {
  const std::string text = Request("move", "a\"b", -1).String();
  // Quotes inside a value are escaped, fields come in number order, and there is no space at the
  // end.
  EXPECT_EQ(text, R"(type: "move" value: "a\"b" player: -1)");
  EXPECT_EQ(ClientUpdateRequest().String(), "");
}

TEST(GameMessages, ProtoReflectSeesFieldsOrTheTypeAlone) {
  const ClientUpdateRequest request = Request("move", "v", -5);
  const MessageView view = ProtoReflect(&request);
  ASSERT_NE(view.message, nullptr);
  EXPECT_EQ(view.descriptor->full_name(), "pong.ClientUpdateRequest");
  const google::protobuf::FieldDescriptor* player = view.descriptor->FindFieldByName("player");
  ASSERT_NE(player, nullptr);
  // Reads the field through the runtime alone, which shows that the view points at the wrapper's
  // live message.
  EXPECT_EQ(view.reflection->GetInt32(*view.message, player), -5);
  EXPECT_EQ(view.reflection->GetString(*view.message, view.descriptor->FindFieldByNumber(1)),
            "move");

  const MessageView type_only = ProtoReflect(static_cast<const ClientUpdateRequest*>(nullptr));
  EXPECT_EQ(type_only.message, nullptr);
  // Descriptor and reflection exist once for each type, so the view without a message has the very
  // same pointers.
  EXPECT_EQ(type_only.descriptor, view.descriptor);
  EXPECT_EQ(type_only.reflection, view.reflection);

  const MessageView server = ProtoReflect(static_cast<const ServerUpdateMessage*>(nullptr));
  EXPECT_EQ(server.descriptor->full_name(), "pong.ServerUpdateMessage");
}

}  // namespace
}  // namespace pong::game_messages
