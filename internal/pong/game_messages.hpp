#pragma once

// The game's two protobuf messages, carried and registered with the runtime's generated pool
// but not used on any connection. Callers see only these wrappers; the generated code stays
// inside game_messages.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"

namespace google::protobuf {
class Descriptor;
class Message;
class Reflection;
}  // namespace google::protobuf

// The generated classes own the names pong::ServerUpdateMessage and pong::ClientUpdateRequest,
// so the wrappers live one namespace further in.
namespace pong::game_messages {

// The runtime's reflective view of a message; `message` is null for a view of the type alone.
struct MessageView {
  const google::protobuf::Descriptor* descriptor = nullptr;
  const google::protobuf::Reflection* reflection = nullptr;
  const google::protobuf::Message* message = nullptr;
};

// The schema file as a gzip stream of its serialized descriptor, and a message's place in it.
struct DescriptorForm {
  std::string_view gzipped_file;  // made on the first request, then the same bytes for good
  std::vector<int> index_path;
};

// Value types: copying copies the fields; there is no moved-from state.
class ServerUpdateMessage {
 public:
  ServerUpdateMessage();
  ~ServerUpdateMessage();
  ServerUpdateMessage(const ServerUpdateMessage& other);
  ServerUpdateMessage& operator=(const ServerUpdateMessage& other);

  const std::string& Type() const;
  void SetType(std::string_view type);
  const std::string& Value() const;
  void SetValue(std::string_view value);

  // Every field back to its default.
  void Reset();
  // One line of protobuf text format.
  std::string String() const;
  std::string Serialize() const;
  static support::Result<ServerUpdateMessage> Parse(std::string_view wire);
  static DescriptorForm Descriptor();

 private:
  friend MessageView ProtoReflect(const ServerUpdateMessage* message);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ClientUpdateRequest {
 public:
  ClientUpdateRequest();
  ~ClientUpdateRequest();
  ClientUpdateRequest(const ClientUpdateRequest& other);
  ClientUpdateRequest& operator=(const ClientUpdateRequest& other);

  const std::string& Type() const;
  void SetType(std::string_view type);
  const std::string& Value() const;
  void SetValue(std::string_view value);
  std::int32_t Player() const;
  void SetPlayer(std::int32_t player);

  void Reset();
  std::string String() const;
  std::string Serialize() const;
  static support::Result<ClientUpdateRequest> Parse(std::string_view wire);
  static DescriptorForm Descriptor();

 private:
  friend MessageView ProtoReflect(const ClientUpdateRequest* message);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A null message gives the view of its type alone.
MessageView ProtoReflect(const ServerUpdateMessage* message);
MessageView ProtoReflect(const ClientUpdateRequest* message);

}  // namespace pong::game_messages
