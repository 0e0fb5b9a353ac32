// Looks the schema up only through the runtime's generated pool and factory, never through a
// symbol of the schema library, so it passes only if linking the library registers the schema.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

// What one field must look like in the registered descriptor. The type is the declared protobuf
// type, so sint32 is told apart from int32 although both are int32 in C++.
struct ExpectedField {
  std::string name;
  int number;
  FieldDescriptor::Type type;
  std::string json_name;
};

struct ExpectedMessage {
  std::string full_name;
  // In the order of the schema file, since the test compares by position.
  std::vector<ExpectedField> fields;
};

const std::vector<ExpectedMessage>& Schema() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<ExpectedMessage> schema = {
      {"pong.ServerUpdateMessage",
       {{"type", 1, FieldDescriptor::TYPE_STRING, "type"},
        {"value", 2, FieldDescriptor::TYPE_STRING, "value"}}},
      {"pong.ClientUpdateRequest",
       {{"type", 1, FieldDescriptor::TYPE_STRING, "type"},
        {"value", 2, FieldDescriptor::TYPE_STRING, "value"},
        {"player", 3, FieldDescriptor::TYPE_SINT32, "player"}}},
  };
  return schema;
}

TEST(GameMessagesPool, FindsBothMessagesWithTheirFields) {
  for (const ExpectedMessage& want : Schema()) {
    SCOPED_TRACE(want.full_name);
    const Descriptor* message =
        DescriptorPool::generated_pool()->FindMessageTypeByName(want.full_name);
    // The lines below go through this pointer, so a missing message ends the test here.
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->nested_type_count(), 0);
    EXPECT_EQ(message->enum_type_count(), 0);
    // A field marked optional in proto3 would add a hidden oneof and so be caught here as well.
    EXPECT_EQ(message->oneof_decl_count(), 0);
    // An ASSERT, because the loop uses the same index for both lists and would run past the
    // shorter one.
    ASSERT_EQ(message->field_count(), static_cast<int>(want.fields.size()));
    for (int i = 0; i < message->field_count(); ++i) {
      const FieldDescriptor* field = message->field(i);
      const ExpectedField& f = want.fields[i];
      SCOPED_TRACE(f.name);
      EXPECT_EQ(field->name(), f.name);
      EXPECT_EQ(field->number(), f.number);
      EXPECT_EQ(field->type(), f.type);
      EXPECT_EQ(field->json_name(), f.json_name);
      // Together with the next check this describes a plain proto3 field: single, and with no way
      // to tell a default value from one that was never set.
      EXPECT_EQ(field->label(), FieldDescriptor::LABEL_OPTIONAL);
      EXPECT_FALSE(field->has_presence());
    }
    // The generated class is linked in too, not only its descriptor.
    EXPECT_NE(google::protobuf::MessageFactory::generated_factory()->GetPrototype(message),
              nullptr);
  }
}

TEST(GameMessagesPool, FileHoldsOnlyTheTwoMessages) {
  const Descriptor* first =
      DescriptorPool::generated_pool()->FindMessageTypeByName("pong.ServerUpdateMessage");
  ASSERT_NE(first, nullptr);
  // Reached through a message, so the test does not depend on the name the file was registered
  // under.
  const google::protobuf::FileDescriptor* file = first->file();
  EXPECT_EQ(file->package(), "pong");
  EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  // Must hold before message_type(1) is read. The order checked next is what the index paths 0 and
  // 1 in the wrappers' Descriptor methods stand on.
  ASSERT_EQ(file->message_type_count(), 2);
  EXPECT_EQ(file->message_type(0)->full_name(), "pong.ServerUpdateMessage");
  EXPECT_EQ(file->message_type(1)->full_name(), "pong.ClientUpdateRequest");
}

}  // namespace
