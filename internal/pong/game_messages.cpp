/*
 * Implements two value classes, each a thin layer over a generated protobuf message held in its
 * Impl. Setters, getters and serializing go straight to that message, while parsing goes through
 * ParseInto, which reports failure as an Error. Descriptor hands out one compressed schema shared
 * by both classes, and ProtoReflect exposes the inner message to the runtime's reflection. Inside
 * this namespace the bare class names mean the wrappers, so the generated classes are written with
 * pong:: in front.
 */
#include "internal/pong/game_messages.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/gzip_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <limits>
#include <mutex>

// Linking this file's object brings in the generated code, whose static initializer adds the
// schema to the runtime's generated pool before main runs.
#include "internal/pong/game_messages.pb.h"

namespace pong::game_messages {
namespace {

// Empty only if the runtime could not compress, which a working zlib never does.
std::string Gzip(const google::protobuf::MessageLite& message) {
  // Declared outside the block below, so that both streams, which write into it through a pointer,
  // are gone before it is cleared or returned.
  std::string out;
  bool ok = false;
  {
    google::protobuf::io::StringOutputStream sink(&out);
    google::protobuf::io::GzipOutputStream::Options options;
    options.format = google::protobuf::io::GzipOutputStream::GZIP;
    google::protobuf::io::GzipOutputStream gzip(&sink, options);
    // Close writes the last compressed data and the gzip trailer; without it the stream would be
    // cut short. Its result counts as much as that of the serializing.
    ok = message.SerializeToZeroCopyStream(&gzip) && gzip.Close();
  }
  if (!ok) out.clear();
  return out;
}

// The serialized schema file in a gzip stream, made once however many threads ask first.
std::string_view GzippedSchemaFile() {
  static std::once_flag once;
  static std::string gzipped;
  // Runs once for the whole process, so the string never changes afterwards and the views handed
  // out stay valid. An empty result would be kept too, not tried again.
  std::call_once(once, [] {
    google::protobuf::FileDescriptorProto file;
    // Either message would do here, since both are declared in the same schema file.
    pong::ServerUpdateMessage::descriptor()->file()->CopyTo(&file);
    gzipped = Gzip(file);
  });
  return gzipped;
}

template <class Generated>
support::Error ParseInto(Generated& message, std::string_view wire) {
  // ParseFromArray takes its length as an int, so a larger size is refused before the cast could
  // change it.
  const bool fits = wire.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
  // A failed parse can leave the fields read before the fault in the message; the callers reset
  // it.
  if (!fits || !message.ParseFromArray(wire.data(), static_cast<int>(wire.size()))) {
    return support::Error::New("invalid " + Generated::descriptor()->full_name() + " bytes");
  }
  return {};
}

template <class Generated>
MessageView ViewOf(const Generated* message) {
  return {Generated::descriptor(), Generated::GetReflection(), message};
}

}  // namespace

struct ServerUpdateMessage::Impl {
  pong::ServerUpdateMessage message;
};

ServerUpdateMessage::ServerUpdateMessage() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the header, because unique_ptr can delete an Impl only where the type
// is complete.
ServerUpdateMessage::~ServerUpdateMessage() = default;
// Declaring a copy constructor suppresses the implicit move, so moving copies as well. That keeps
// impl_ from ever being null, and the methods rely on it without a check.
ServerUpdateMessage::ServerUpdateMessage(const ServerUpdateMessage& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
ServerUpdateMessage& ServerUpdateMessage::operator=(const ServerUpdateMessage& other) {
  // Copies into the existing Impl, so a MessageView taken of this object earlier still points at a
  // live message.
  impl_->message = other.impl_->message;
  return *this;
}

const std::string& ServerUpdateMessage::Type() const {
  return impl_->message.type();
}
void ServerUpdateMessage::SetType(std::string_view type) {
  // Passing the length keeps zero bytes inside the text and does not need the view to end in one.
  impl_->message.set_type(type.data(), type.size());
}
const std::string& ServerUpdateMessage::Value() const {
  return impl_->message.value();
}
void ServerUpdateMessage::SetValue(std::string_view value) {
  impl_->message.set_value(value.data(), value.size());
}

void ServerUpdateMessage::Reset() {
  impl_->message.Clear();
}
std::string ServerUpdateMessage::String() const {
  return impl_->message.ShortDebugString();
}
std::string ServerUpdateMessage::Serialize() const {
  // Fields at their default are left out, so a fresh or reset message gives an empty string.
  return impl_->message.SerializeAsString();
}

support::Result<ServerUpdateMessage> ServerUpdateMessage::Parse(std::string_view wire) {
  support::Result<ServerUpdateMessage> result;
  result.error = ParseInto(result.value.impl_->message, wire);
  // Drops what was read before the fault, so a failed result holds only defaults.
  if (result.error) result.value.Reset();
  return result;
}

DescriptorForm ServerUpdateMessage::Descriptor() {
  // The path is the message's position among the top-level messages of the schema file, so it has
  // to follow their order there.
  return {GzippedSchemaFile(), {0}};
}

MessageView ProtoReflect(const ServerUpdateMessage* message) {
  // The null test comes first because impl_ cannot be read through a null pointer.
  return ViewOf(message ? &message->impl_->message : nullptr);
}

struct ClientUpdateRequest::Impl {
  pong::ClientUpdateRequest message;
};

ClientUpdateRequest::ClientUpdateRequest() : impl_(std::make_unique<Impl>()) {}
ClientUpdateRequest::~ClientUpdateRequest() = default;
ClientUpdateRequest::ClientUpdateRequest(const ClientUpdateRequest& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
ClientUpdateRequest& ClientUpdateRequest::operator=(const ClientUpdateRequest& other) {
  impl_->message = other.impl_->message;
  return *this;
}

const std::string& ClientUpdateRequest::Type() const {
  return impl_->message.type();
}
void ClientUpdateRequest::SetType(std::string_view type) {
  impl_->message.set_type(type.data(), type.size());
}
const std::string& ClientUpdateRequest::Value() const {
  return impl_->message.value();
}
void ClientUpdateRequest::SetValue(std::string_view value) {
  impl_->message.set_value(value.data(), value.size());
}
std::int32_t ClientUpdateRequest::Player() const {
  // The field is a sint32, sent in ZigZag form, so small negative numbers stay short: -1 takes one
  // byte after the tag.
  return impl_->message.player();
}
void ClientUpdateRequest::SetPlayer(std::int32_t player) {
  impl_->message.set_player(player);
}

void ClientUpdateRequest::Reset() {
  impl_->message.Clear();
}
std::string ClientUpdateRequest::String() const {
  return impl_->message.ShortDebugString();
}
std::string ClientUpdateRequest::Serialize() const {
  return impl_->message.SerializeAsString();
}

support::Result<ClientUpdateRequest> ClientUpdateRequest::Parse(std::string_view wire) {
  support::Result<ClientUpdateRequest> result;
  result.error = ParseInto(result.value.impl_->message, wire);
  if (result.error) result.value.Reset();
  return result;
}

DescriptorForm ClientUpdateRequest::Descriptor() {
  // The same bytes as for ServerUpdateMessage; only the position differs, as this is the second
  // message in the file.
  return {GzippedSchemaFile(), {1}};
}

MessageView ProtoReflect(const ClientUpdateRequest* message) {
  return ViewOf(message ? &message->impl_->message : nullptr);
}

}  // namespace pong::game_messages
