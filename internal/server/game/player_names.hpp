#pragma once

#include <string>
#include <tuple>

#include "internal/json/record.hpp"

namespace game_server {

// The "Names" record's value: who sits in each seat, as the game server tells its clients and a
// relaying host reads it back.
struct PlayerNames {
  std::string Player1;
  std::string Player2;
};

constexpr auto JsonFields(json::Type<PlayerNames>) {
  return std::tuple{json::Field{"Player1", &PlayerNames::Player1},
                    json::Field{"Player2", &PlayerNames::Player2}};
}

}  // namespace game_server
