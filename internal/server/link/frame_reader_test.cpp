/*
 * Runs a table of read sequences through FrameReader and compares the frames handed on and the
 * last fault. The cases cover frames joined or split across reads, both limits of the length, and
 * input after a fault.
 */
#include "internal/server/link/frame_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/server/link/messages.hpp"

namespace server_link {
namespace {

// Big-endian, as the reader expects: 258 becomes 00 00 01 02.
std::string Prefix(std::uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
          static_cast<char>(length >> 8), static_cast<char>(length)};
}

struct Case {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> frames;  // handed on, in order
  FrameReader::Fault fault;         // after the last read
};

// The largest length passes with its full body, while one more fails on the prefix alone. In the
// empty-frame case "a" is handed on before the fault and "b", in the same read, is not.
TEST(FrameReader, SplitsReadsIntoFramesAndStopsAtABadLength) {
  const std::string max(kMaxFrameBytes, 'x');
  const Case cases[] = {
      {"one frame", {Prefix(3) + "abc"}, {"abc"}, FrameReader::Fault::kNone},
      {"two in one read",
       {Prefix(1) + "a" + Prefix(2) + "bc"},
       {"a", "bc"},
       FrameReader::Fault::kNone},
      {"prefix split",
       {Prefix(2).substr(0, 3), Prefix(2).substr(3) + "ab"},
       {"ab"},
       FrameReader::Fault::kNone},
      {"body split", {Prefix(4) + "ab", "cd"}, {"abcd"}, FrameReader::Fault::kNone},
      {"short frame waits", {Prefix(4) + "abc"}, {}, FrameReader::Fault::kNone},
      {"largest frame", {Prefix(kMaxFrameBytes) + max}, {max}, FrameReader::Fault::kNone},
      {"empty frame",
       {Prefix(1) + "a" + Prefix(0) + Prefix(1) + "b"},
       {"a"},
       FrameReader::Fault::kEmptyFrame},
      {"oversized", {Prefix(kMaxFrameBytes + 1)}, {}, FrameReader::Fault::kOversized},
      {"huge", {"\xff\xff\xff\xff"}, {}, FrameReader::Fault::kOversized},
      {"nothing after a fault", {Prefix(0), Prefix(1) + "a"}, {}, FrameReader::Fault::kEmptyFrame},
  };
  for (const Case& c : cases) {
    // A new reader for each case, since a fault or an unfinished frame would carry over.
    FrameReader reader;
    std::vector<std::string> frames;
    FrameReader::Fault fault = FrameReader::Fault::kNone;
    for (const std::string& read : c.reads) {
      // Copies each frame, as its view does not outlast the callback; fault keeps just the latest
      // result.
      fault = reader.Push(read, [&](std::string_view frame) { frames.emplace_back(frame); });
    }
    EXPECT_EQ(frames, c.frames) << c.name;
    EXPECT_EQ(fault, c.fault) << c.name;
  }
}

}  // namespace
}  // namespace server_link
