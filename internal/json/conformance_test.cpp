// The parsing corpus of JSONTestSuite, run through the reader and the stream scanner: y_ files
// must be accepted and n_ files rejected; of the i_ files only those with a byte-order mark or
// UTF-16 text are rejected.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/json/decode.hpp"
#include "internal/json/scanner.hpp"

namespace json {
namespace {

const std::set<std::string> kRejectedImplementationDefined = {
    "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",
    "i_string_utf16LE_no_BOM.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

bool ShouldAccept(const std::string& name) {
  if (name.starts_with("y_")) return true;
  if (name.starts_with("n_")) return false;
  return !kRejectedImplementationDefined.contains(name);
}

// Syntax only: a kind error (an array where strings are wanted) is no syntax error.
template <class Target>
bool ReaderAccepts(std::string_view text) {
  Reader r(text);
  Target target{};
  r.SkipSpace();
  if (!DecodeValue(r, target, {})) return false;
  r.SkipSpace();
  return r.AtEnd();
}

// Fed in pieces of `piece` bytes, as reads would bring them.
bool ScannerAccepts(std::string_view text, std::size_t piece) {
  Scanner scanner;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Scanner::Step step = scanner.Scan(text.substr(pos, piece));
    pos += step.used;
    if (step.status == Scanner::Status::kMalformed) return false;
    if (step.status == Scanner::Status::kComplete) {
      return std::all_of(text.begin() + pos, text.end(),
                         [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    }
  }
  return scanner.EndOfRead() == Scanner::Status::kComplete;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ConformanceTest, JsonTestSuiteParsingCorpus) {
  const std::filesystem::path dir = QUARBEL_JSON_TEST_PARSING_DIR;
  if (!std::filesystem::is_directory(dir)) {
    GTEST_SKIP() << "the JSONTestSuite corpus is not at " << dir;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << dir;

  std::vector<std::string> failures;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    const std::string text = ReadFile(path);
    const bool want = ShouldAccept(name);
    const std::pair<const char*, bool> verdicts[] = {
        {"reader", ReaderAccepts<AnyValue>(text)},
        {"reader into strings", ReaderAccepts<std::vector<std::string>>(text)},
        {"scanner", ScannerAccepts(text, text.size())},
        {"scanner byte by byte", ScannerAccepts(text, 1)},
    };
    for (const auto& [by, accepted] : verdicts) {
      if (accepted != want) {
        failures.push_back(name + (want ? " rejected by " : " accepted by ") + by);
      }
    }
  }
  std::ostringstream report;
  for (const auto& failure : failures) report << "\n  " << failure;
  EXPECT_TRUE(failures.empty()) << failures.size() << " wrong verdicts:" << report.str();
}

}  // namespace
}  // namespace json
