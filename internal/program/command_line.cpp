/*
 * Reads a program's arguments into variables that the program has bound to flags. Each Add method
 * stores a Flag whose set function checks the text and writes through a reference, so the variable
 * must outlive the reading. Read looks up each argument with Find and calls that function; Usage
 * lists the same flags as help. Parse wraps both: it prints what was asked for or refuses, and
 * otherwise applies the log level.
 */
#include "internal/program/command_line.hpp"

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "internal/program/number.hpp"
#include "internal/support/io.hpp"
#include "internal/support/journal.hpp"

namespace program {
namespace {

// Gives, for instance: bad --top "x": not a whole number from 1 to 9.
support::Error Bad(std::string_view flag, std::string_view value, std::string_view why) {
  return support::Error::New("bad " + std::string(flag) + " \"" + std::string(value) +
                             "\": " + std::string(why));
}

}  // namespace

int RefuseUsage(std::string_view program, std::string_view error) {
  // The journal takes a line's severity from a prefix at its very start, so this goes before the
  // program's name. Elsewhere the prefix would be noise and is left empty.
  const std::string_view level =
      support::journal::StandardErrorIsJournal() ? support::journal::PriorityPrefix(LOG_ERR) : "";
  // The exit status tells what the text could not.
  support::BestEffort(support::WriteFd(
      STDERR_FILENO,
      std::string(level) + std::string(program) + ": " + std::string(error) + "; try --help\n"));
  return kUsageStatus;
}

CommandLine::CommandLine(std::string_view program, std::string_view about)
    : program_(program),
      about_(about),
      log_level_flag_{"--log-level", "LEVEL", "least severe lines logged: debug, info, warn, error",
                      "info", [this](std::string_view value) {
                        // The shown default "info" must agree with the initial value of
                        // log_level_, as nothing ties the two together. A refused name leaves the
                        // level unchanged.
                        const support::Result<LogLevel> level = ParseLogLevel(value);
                        if (level.error) return Bad("--log-level", value, level.error.Text());
                        log_level_ = level.value;
                        return support::Error();
                      }} {}

// The log level flag is compared first, so a program's own flag of that name would never be found;
// of two equal names in flags_, the first added wins. The pointer holds only until another flag is
// added.
const CommandLine::Flag* CommandLine::Find(std::string_view name) const {
  if (name == log_level_flag_.name) return &log_level_flag_;
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

void CommandLine::AddText(std::string_view flag, std::string_view meta, std::string_view help,
                          std::string& value) {
  // The default shown in the help is copied from the variable now, so the variable must have its
  // default before this call.
  flags_.push_back({std::string(flag), std::string(meta), std::string(help), value,
                    [&value](std::string_view text) {
                      value = text;
                      return support::Error();
                    }});
}

void CommandLine::AddNumber(std::string_view flag, std::string_view help, int low, int high,
                            int& value) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  // The function keeps its own copies of the flag and range, since it runs long after the
  // arguments of this call may be gone.
  flags_.push_back({std::string(flag), "N", std::string(help) + ", " + range, std::to_string(value),
                    [flag = std::string(flag), range, low, high, &value](std::string_view text) {
                      const std::optional<int> number = ParseWholeNumber(text, low, high);
                      if (!number) return Bad(flag, text, "not a whole number from " + range);
                      value = *number;
                      return support::Error();
                    }});
}

void CommandLine::AddOptionalNumber(std::string_view flag, std::string_view help, int low, int high,
                                    int bare, std::optional<int>& value) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  flags_.push_back(
      {std::string(flag), "[N]",
       std::string(help) + ", " + range + "; " + std::to_string(bare) + " when N is left out", "",
       [flag = std::string(flag), range, low, high, bare, &value](std::string_view text) {
         // Read passes an empty text when the flag stands alone, and "--top=" gives the same. The
         // bare number is stored without a range check.
         if (text.empty()) {
           value = bare;
           return support::Error();
         }
         const std::optional<int> number = ParseWholeNumber(text, low, high);
         if (!number) return Bad(flag, text, "not a whole number from " + range);
         value = *number;
         return support::Error();
       },
       true});
}

void CommandLine::AddHostPort(std::string_view flag, std::string_view help, PortUse use,
                              HostPort& value) {
  flags_.push_back({std::string(flag), "HOST:PORT", std::string(help), value.Text(),
                    [flag = std::string(flag), use, &value](std::string_view text) {
                      // Parsed into a temporary first, so a refused address leaves the default in
                      // place.
                      support::Result<HostPort> parsed = ParseHostPort(text, use);
                      if (parsed.error) return Bad(flag, text, parsed.error.Text());
                      value = std::move(parsed.value);
                      return support::Error();
                    }});
}

void CommandLine::AddChoice(std::string_view flag, std::string_view help,
                            std::vector<std::string> choices, std::string& value) {
  std::string meta;
  std::string listed;
  // The choices "on" and "off" give "on|off" for the help and "on, off" for the refusal. This must
  // come before the list is moved into the function below.
  for (const std::string& choice : choices) {
    meta += (meta.empty() ? "" : "|") + choice;
    listed += (listed.empty() ? "" : ", ") + choice;
  }
  flags_.push_back({std::string(flag), meta, std::string(help), value,
                    [flag = std::string(flag), choices = std::move(choices), listed,
                     &value](std::string_view text) {
                      if (std::find(choices.begin(), choices.end(), text) == choices.end()) {
                        return Bad(flag, text, "not one of " + listed);
                      }
                      value = text;
                      return support::Error();
                    }});
}

// Values are stored as they are read, so a later error does not undo earlier flags, and a flag
// given twice keeps its last value. A mistake before --help is reported; one after it is never
// reached.
support::Result<CommandLine::Outcome> CommandLine::Read(std::span<const char* const> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return {Outcome::kHelp, {}};
    if (arg == "--version") return {Outcome::kVersion, {}};
    // Without "=", find gives npos and the name is the whole argument.
    const std::string_view name = arg.substr(0, arg.find('='));
    const Flag* flag = Find(name);
    if (!name.starts_with("--") || flag == nullptr) {
      return {{}, support::Error::New("unknown argument \"" + std::string(arg) + "\"")};
    }
    std::string_view value;
    // A shorter name means there was an "=". Only the first one splits, so "--a=b=c" gives the
    // value "b=c".
    if (name.size() < arg.size()) {
      value = arg.substr(name.size() + 1);
    } else if (flag->value_optional) {
      if (i + 1 < args.size() && !std::string_view(args[i + 1]).starts_with('-')) value = args[++i];
    } else if (i + 1 < args.size()) {
      // A required value is taken even when it starts with "-", so a negative number can follow
      // its flag.
      value = args[++i];
    } else {
      return {{}, support::Error::New(flag->name + " needs " + flag->meta)};
    }
    if (support::Error error = flag->set(value)) return {{}, error};
  }
  return {Outcome::kRun, {}};
}

std::string CommandLine::Usage() const {
  std::vector<std::pair<std::string, std::string>> rows;
  const auto add = [&rows](const Flag& flag) {
    // An empty default is no value to show; the help says what leaving the flag out means.
    rows.emplace_back(
        flag.name + " " + flag.meta,
        flag.help +
            (flag.shown_default.empty() ? std::string() : " (default " + flag.shown_default + ")"));
  };
  for (const Flag& flag : flags_) add(flag);
  add(log_level_flag_);
  rows.emplace_back("--help", "show this text");
  rows.emplace_back("--version", "show the version");
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string text = "Usage: " + program_ + " [flags]\n\n" + about_ + "\n\n";
  for (const auto& [left, right] : rows) {
    // Pads to the longest left side plus 2: with a width of 20, a left side of 6 gets 16 spaces,
    // so the help texts line up.
    text += "  " + left + std::string(width + 2 - left.size(), ' ') + right + "\n";
  }
  return text;
}

std::optional<int> CommandLine::Parse(int argc, const char* const* argv) {
  // Skips the program's own name; argc must be at least 1, or the count would wrap round to a huge
  // size.
  const support::Result<Outcome> outcome =
      Read(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (outcome.error) return RefuseUsage(program_, outcome.error.Text());
  switch (outcome.value) {
    case Outcome::kHelp:
      support::BestEffort(support::WriteFd(STDOUT_FILENO, Usage()));
      return 0;
    case Outcome::kVersion:
      support::BestEffort(support::WriteFd(STDOUT_FILENO, program_ + " " QUARBEL_VERSION "\n"));
      return 0;
    case Outcome::kRun:
      break;
  }
  // Applied only when the program goes on to run, after the last --log-level has been read.
  SetLogLevel(log_level_);
  return std::nullopt;
}

}  // namespace program
