#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/json/stream_framer.hpp"
#include "internal/pong/state.hpp"
#include "internal/support/error.hpp"

namespace pong {

// JSON forms of the model. Encoding fails, giving no bytes, only for a coordinate that is NaN
// or infinite.
support::Result<std::string> Encode(const StateUpdate& update);
support::Result<std::string> Encode(const GameState& state);
support::Result<std::string> Encode(const Player& player);
support::Result<std::string> Encode(const Ball& ball);
support::Result<std::string> Encode(const Vector& vector);
support::Result<std::string> Encode(const ScoreTable& score);

// Appends the JSON of `update` to `out`; on failure `out` is left as it was.
support::Error AppendEncoded(std::string& out, const StateUpdate& update);

// Decoding stores into the given record. Bad syntax or anything after the one value fails
// before anything is stored. A value of the wrong kind, a number out of range or bad base64
// is stored nowhere, the other keys are still stored, and the first such error is returned.
support::Error Decode(std::string_view json, StateUpdate& update);
support::Error Decode(std::string_view json, GameState& state);
support::Error Decode(std::string_view json, Player& player);
support::Error Decode(std::string_view json, Ball& ball);
support::Error Decode(std::string_view json, Vector& vector);
// null makes the table absent.
support::Error Decode(std::string_view json, std::shared_ptr<const ScoreTable>& score);

// Whether `json` is an object that decodes as a StateUpdate (a bare null would decode too,
// but no server sends one, and "null" is no record to frame).
bool DecodesAsRecord(std::string_view json);

// Splits the bytes of a game connection into its records (the rule: json::StreamFramer).
json::StreamFramer RecordFramer(std::size_t limit = json::StreamFramer::kDefaultLimit);

}  // namespace pong
