/*
 * Runs CommandLine over tables of argument lists and compares either the variables bound to the
 * flags or the exact text of the refusal. The tables go through Read, which hands back an outcome
 * or an error; Parse is called just once, to see the log level take effect. Every row gets fresh
 * variables and a fresh CommandLine, because the flags write into the variables they are bound to
 * and a value left by one row would become the default of the next.
 */
#include "internal/program/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace program {
namespace {

// The flags of a server and of the bot, bound to one set of variables.
struct Bound {
  // These starting values double as the defaults: a row that leaves a flag out expects them back,
  // and the help test expects them in its "(default ...)" texts.
  HostPort listen{"127.0.0.1", 42069};
  HostPort lobby{"127.0.0.1", 12345};
  int points = 5;
  std::string name = "bot";
};

// The flags are bound to the members of `bound`, so it must outlive each read of `line`. The order
// of the calls is the order in which the help lists the flags.
void AddFlags(CommandLine& line, Bound& bound) {
  line.AddHostPort("--listen", "address to listen on", PortUse::kListen, bound.listen);
  line.AddHostPort("--lobby", "the lobby server", PortUse::kDial, bound.lobby);
  line.AddNumber("--points", "points that win a match", 1, 1000, bound.points);
  line.AddText("--name", "NAME", "the name to join with", bound.name);
}

TEST(CommandLine, ReadsFlagsInBothFormsAndRefusesWhatItCannotUse) {
  struct Case {
    std::vector<const char*> args;
    CommandLine::Outcome outcome;  // when read
    std::string listen, lobby;
    int points;
    std::string name;
    LogLevel level;
    // Also picks the checks: an empty text means the row must be read, anything else that it must
    // be refused with exactly this text. The other columns of a refused row are fillers.
    std::string error;  // when refused
  };
  using O = CommandLine::Outcome;
  const LogLevel info = LogLevel::kInfo;
  // Arguments are taken from left to right up to --help or --version: in "--points 3 --help --bad"
  // the points are already 3 and --bad is never looked at. Only the first '=' separates flag from
  // value, so "--name=a=b" gives "a=b". An empty argument still counts as a value, so "--points"
  // followed by "" is a bad number, while "--points" at the end is a missing one.
  const Case cases[] = {
      {{}, O::kRun, "127.0.0.1:42069", "127.0.0.1:12345", 5, "bot", info, ""},
      {{"--listen", "0.0.0.0:0", "--lobby=[::1]:2", "--points", "1000", "--name=a=b"},
       O::kRun,
       "0.0.0.0:0",
       "[::1]:2",
       1000,
       "a=b",
       info,
       ""},
      {{"--log-level", "debug", "--lobby", "localhost:1"},
       O::kRun,
       "127.0.0.1:42069",
       "localhost:1",
       5,
       "bot",
       LogLevel::kDebug,
       ""},
      {{"--points", "3", "--help", "--bad"},
       O::kHelp,
       "127.0.0.1:42069",
       "127.0.0.1:12345",
       3,
       "bot",
       info,
       ""},
      {{"-h"}, O::kHelp, "127.0.0.1:42069", "127.0.0.1:12345", 5, "bot", info, ""},
      {{"--version"}, O::kVersion, "127.0.0.1:42069", "127.0.0.1:12345", 5, "bot", info, ""},
      {{"--port", "1"}, {}, "", "", 0, "", info, "unknown argument \"--port\""},
      {{"points"}, {}, "", "", 0, "", info, "unknown argument \"points\""},
      {{"--help=yes"}, {}, "", "", 0, "", info, "unknown argument \"--help=yes\""},
      {{"--points"}, {}, "", "", 0, "", info, "--points needs N"},
      {{"--points", "0"},
       {},
       "",
       "",
       0,
       "",
       info,
       "bad --points \"0\": not a whole number from 1 to 1000"},
      {{"--points=5x"},
       {},
       "",
       "",
       0,
       "",
       info,
       "bad --points \"5x\": not a whole number from 1 to 1000"},
      {{"--points", ""},
       {},
       "",
       "",
       0,
       "",
       info,
       "bad --points \"\": not a whole number from 1 to 1000"},
      {{"--lobby", "127.0.0.1:0"},
       {},
       "",
       "",
       0,
       "",
       info,
       "bad --lobby \"127.0.0.1:0\": the port is not a number from 1 to 65535"},
      {{"--listen", "127.0.0.1:99999"},
       {},
       "",
       "",
       0,
       "",
       info,
       "bad --listen \"127.0.0.1:99999\": the port is not a number from 0 to 65535"},
      {{"--log-level", "loud"},
       {},
       "",
       "",
       0,
       "",
       info,
       "bad --log-level \"loud\": not one of debug, info, warn, error"},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, so the row without arguments needs a label of its
    // own.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    Bound bound;
    CommandLine line("quarbel-test", "Tests.");
    AddFlags(line, bound);
    // The rows hold no program name, since Read expects the arguments after it.
    const support::Result<CommandLine::Outcome> read = line.Read(c.args);
    // What the bound variables hold after a refusal is not checked, so these tests promise nothing
    // about it.
    if (!c.error.empty()) {
      EXPECT_EQ(read.error.Text(), c.error);
      continue;
    }
    // A row refused by surprise ends the whole test here, as its outcome and variables would mean
    // nothing.
    ASSERT_FALSE(read.error) << read.error.Text();
    EXPECT_EQ(read.value, c.outcome);
    EXPECT_EQ(bound.listen.Text(), c.listen);
    EXPECT_EQ(bound.lobby.Text(), c.lobby);
    EXPECT_EQ(bound.points, c.points);
    EXPECT_EQ(bound.name, c.name);
    // Asked of the object and not of Logs(), because it is Parse that applies the level to the
    // log.
    EXPECT_EQ(line.log_level(), c.level);
  }
}

// The match is case-sensitive, so "HARD" is refused though "hard" is a choice. The words are
// joined in two ways: with '|' where a value is missing, as they stand in for its name, and with
// commas where the value is wrong.
TEST(CommandLine, ChoiceTakesOneOfItsWordsExactly) {
  struct Case {
    std::vector<const char*> args;
    std::string skill;  // when read
    std::string error;  // when refused
  };
  const Case cases[] = {
      {{}, "normal", ""},
      {{"--skill", "easy"}, "easy", ""},
      {{"--skill=hard"}, "hard", ""},
      {{"--skill", "HARD"}, "", "bad --skill \"HARD\": not one of easy, normal, hard"},
      {{"--skill"}, "", "--skill needs easy|normal|hard"},
  };
  for (const Case& c : cases) {
    // Labelled by the last argument, since the first is "--skill" in several rows and would not
    // tell them apart.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    std::string skill = "normal";
    CommandLine line("quarbel-test", "Tests.");
    line.AddChoice("--skill", "how well it plays", {"easy", "normal", "hard"}, skill);
    const auto read = line.Read(c.args);
    if (c.error.empty()) {
      ASSERT_FALSE(read.error) << read.error.Text();
      EXPECT_EQ(skill, c.skill);
    } else {
      EXPECT_EQ(read.error.Text(), c.error);
    }
  }
}

// What follows a lone "--top" decides its meaning. "--name" starts with '-', so --top takes its
// bare value 10 and --name is read as the next flag; "ann" does not, so it is taken as the number
// and refused.
TEST(CommandLine, AnOptionalNumberMayBeLeftOut) {
  struct Case {
    std::vector<const char*> args;
    std::optional<int> top;  // when read
    std::string name;
    std::string error;  // when refused
  };
  const Case cases[] = {
      {{}, std::nullopt, "bot", ""},
      {{"--top"}, 10, "bot", ""},
      {{"--top", "3"}, 3, "bot", ""},
      {{"--top=4"}, 4, "bot", ""},
      {{"--top", "--name", "ann"}, 10, "ann", ""},
      {{"--top", "0"}, std::nullopt, "bot", "bad --top \"0\": not a whole number from 1 to 100"},
      {{"--top", "ann"},
       std::nullopt,
       "bot",
       "bad --top \"ann\": not a whole number from 1 to 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    std::optional<int> top;
    std::string name = "bot";
    CommandLine line("quarbel-test", "Tests.");
    // Numbers from 1 to 100 are accepted, and 10 is what the flag sets when given alone.
    line.AddOptionalNumber("--top", "names to show", 1, 100, 10, top);
    line.AddText("--name", "NAME", "the name", name);
    const auto read = line.Read(c.args);
    if (c.error.empty()) {
      ASSERT_FALSE(read.error) << read.error.Text();
      // Compared as optionals, which keeps a flag not given (empty) apart from one given alone
      // (10).
      EXPECT_EQ(top, c.top);
      EXPECT_EQ(name, c.name);
    } else {
      EXPECT_EQ(read.error.Text(), c.error);
    }
  }
}

TEST(CommandLine, HelpListsEachFlagWithItsDefault) {
  Bound bound;
  CommandLine line("quarbel-test", "Tests the command line.");
  AddFlags(line, bound);
  std::string log_path;  // no default to show
  line.AddText("--log", "FILE", "a debug log", log_path);
  // The descriptions line up two spaces after the longest flag, "--listen HOST:PORT" with 18
  // characters, so a longer flag would shift every line. The range "1 to 1000" is added from the
  // bounds given to AddNumber, and --log has no default shown because its variable is empty.
  EXPECT_EQ(line.Usage(),
            "Usage: quarbel-test [flags]\n"
            "\n"
            "Tests the command line.\n"
            "\n"
            "  --listen HOST:PORT  address to listen on (default 127.0.0.1:42069)\n"
            "  --lobby HOST:PORT   the lobby server (default 127.0.0.1:12345)\n"
            "  --points N          points that win a match, 1 to 1000 (default 5)\n"
            "  --name NAME         the name to join with (default bot)\n"
            "  --log FILE          a debug log\n"
            "  --log-level LEVEL   least severe lines logged: debug, info, warn, error "
            "(default info)\n"
            "  --help              show this text\n"
            "  --version           show the version\n");
}

TEST(CommandLine, ParseSetsTheLogLevel) {
  CommandLine line("quarbel-test", "Tests.");
  const char* const argv[] = {"quarbel-test", "--log-level=warn"};
  // The count includes the program's name in argv[0]. An empty result means that the program
  // should go on running.
  EXPECT_EQ(line.Parse(2, argv), std::nullopt);
  EXPECT_FALSE(Logs(LogLevel::kInfo));
  EXPECT_TRUE(Logs(LogLevel::kWarn));
  // The threshold belongs to the whole process, so without this a later test in the same run would
  // find info lines switched off.
  SetLogLevel(LogLevel::kInfo);
}

}  // namespace
}  // namespace program
