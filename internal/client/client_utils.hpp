#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"

namespace client {

// A pending question that the next typed lobby line answers. InterruptType is "invite"
// (Content: the inviting player) or "start_game" (Content: the game id); empty means none.
struct InterrupterMessage {
  std::string InterruptType;
  std::string Content;
};

// Returned, the same value each time, wherever the player is shown how to use the lobby.
extern const support::Error help;

// Select-graphic-rendition sequences that frame a server error text.
inline constexpr std::string_view red = "\x1b[31m";
inline constexpr std::string_view normal = "\x1b[0m";

// Turns the words of a typed lobby line into an encoded lobby message. An empty message and
// no error: nothing to send. support::EndOfInput() itself: the player asks to quit.
support::Result<std::string> HandleUserInput(const std::vector<std::string>& args,
                                             std::string_view username);

// Answers a pending interrupt with the words of a typed line. An error means the line does
// not answer it (and is to be handled as an ordinary line).
support::Result<std::string> HandleInterruptInput(const InterrupterMessage& incoming,
                                                  const std::vector<std::string>& args,
                                                  std::string_view username);

// Prints what one lobby message from the server calls for (to standard output, each output
// in one write, server texts made visible) and returns the interrupt it raises, if any. An
// error means the message did not decode as its type.
support::Result<InterrupterMessage> HandleServerMessage(std::string_view msg);

}  // namespace client
