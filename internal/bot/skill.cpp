/*
 * Finds a bot level by its exact name and lists the levels as text, both from one constant array,
 * so a level added there reaches both.
 */
#include "internal/bot/skill.hpp"

#include <array>
#include <cstdio>

namespace bot {
namespace {

constexpr std::array<Skill, 3> kLevels = {kEasy, kNormal, kHard};

}  // namespace

std::optional<Skill> SkillNamed(std::string_view name) {
  for (const Skill& skill : kLevels) {
    if (skill.name == name) return skill;
  }
  return std::nullopt;
}

std::string SkillTable() {
  std::string table;
  for (const Skill& skill : kLevels) {
    std::array<char, 128> line;
    // %s needs a terminated string, which a string_view does not promise, hence the temporary.
    std::snprintf(line.data(), line.size(),
                  "    %-7s reaction %3.0f ms, aim off by up to %.1f units, paddle %3.0f units/s\n",
                  std::string(skill.name).c_str(), skill.reaction_seconds * 1000, skill.aim_error,
                  skill.speed);
    table += line.data();
  }
  return table;
}

}  // namespace bot
