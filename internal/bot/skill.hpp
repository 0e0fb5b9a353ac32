#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bot {

// How well the bot plays: it acts on the ball as it was a reaction time ago, aims off by up to
// an error drawn anew for each ball that comes at it, and moves its paddle at a limited speed.
struct Skill {
  std::string_view name;
  float reaction_seconds;
  float aim_error;  // units, either way; a paddle is 10 high, so past 5 it can miss
  float speed;      // units/s; the game server allows 100 by default
};

inline constexpr Skill kEasy{"easy", 0.35f, 6.5f, 25};
inline constexpr Skill kNormal{"normal", 0.25f, 5, 30};
inline constexpr Skill kHard{"hard", 0.08f, 2, 80};

// The level called `name`, or nothing when there is none.
std::optional<Skill> SkillNamed(std::string_view name);

// One line per level with its figures, for --help.
std::string SkillTable();

}  // namespace bot
