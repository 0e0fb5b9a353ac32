#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/program/host_port.hpp"
#include "internal/program/log.hpp"
#include "internal/support/error.hpp"

namespace program {

// The command line of a quarbel program. Each flag is bound to a variable that holds its
// default; a flag's value follows it as "--flag VALUE" or "--flag=VALUE". Every program also
// takes --help (or -h), --version and --log-level LEVEL. A main reads:
//
//   program::CommandLine line("quarbel-lobby", "Runs the quarbel lobby.");
//   program::HostPort listen{"127.0.0.1", 12345};
//   line.AddHostPort("--listen", "address to listen on", program::PortUse::kListen, listen);
//   if (const std::optional<int> status = line.Parse(argc, argv)) return *status;
//
// Parse prints the help or the version on standard output (status 0), or a refusal as
// "quarbel-lobby: <what>; try --help" on standard error (status 2, see RefuseUsage); otherwise
// it sets the log level and the program runs.
// The exit status of a usage error: a service manager need not start the program again, as it
// would fail the same way.
inline constexpr int kUsageStatus = 2;

// Writes "<program>: <error>; try --help" on standard error, where the journal, when it is
// standard error, files it as an error; returns kUsageStatus.
int RefuseUsage(std::string_view program, std::string_view error);

class CommandLine {
 public:
  CommandLine(std::string_view program, std::string_view about);
  CommandLine(const CommandLine&) = delete;  // the flags refer back to it
  CommandLine& operator=(const CommandLine&) = delete;

  void AddText(std::string_view flag, std::string_view meta, std::string_view help,
               std::string& value);
  // A whole number from `low` to `high`.
  void AddNumber(std::string_view flag, std::string_view help, int low, int high, int& value);
  void AddHostPort(std::string_view flag, std::string_view help, PortUse use, HostPort& value);
  // A flag whose number may be left out: "--top", "--top 5" or "--top=5". Given alone it
  // sets `bare`; a next argument that starts with "-" is not taken as its value. `value` stays
  // empty unless the flag is given.
  void AddOptionalNumber(std::string_view flag, std::string_view help, int low, int high, int bare,
                         std::optional<int>& value);
  // One of the words in `choices`, written exactly.
  void AddChoice(std::string_view flag, std::string_view help, std::vector<std::string> choices,
                 std::string& value);

  // What the program does once the arguments are read.
  enum class Outcome { kRun, kHelp, kVersion };
  // Reads the arguments after the program's name into the bound variables, stopping at
  // --help or --version; the error says what is wrong, for "<program>: <error>; try --help".
  support::Result<Outcome> Read(std::span<const char* const> args);
  LogLevel log_level() const { return log_level_; }
  std::string Usage() const;

  // Read, then do what the outcome asks; returns the exit status when the program should end.
  std::optional<int> Parse(int argc, const char* const* argv);

 private:
  struct Flag {
    std::string name;
    std::string meta;  // what the value is, as shown in the help
    std::string help;
    std::string shown_default;
    std::function<support::Error(std::string_view)> set;
    bool value_optional = false;  // set with "" when given alone
  };

  const Flag* Find(std::string_view name) const;

  std::string program_;
  std::string about_;
  std::vector<Flag> flags_;
  LogLevel log_level_ = LogLevel::kInfo;
  Flag log_level_flag_;  // every program's, listed after its own
};

}  // namespace program
