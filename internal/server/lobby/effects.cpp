/*
 * Joins two effect lists in order, taking over the later list whole when the first is empty.
 */
#include "internal/server/lobby/effects.hpp"

#include <iterator>

namespace lobby_server {

void Effects::Append(Effects later) {
  if (steps.empty()) {
    steps = std::move(later.steps);
    return;
  }
  steps.insert(steps.end(), std::make_move_iterator(later.steps.begin()),
               std::make_move_iterator(later.steps.end()));
}

}  // namespace lobby_server
