// Feeds byte streams to the link's frame reader in reads cut at random places, and decodes each
// frame as a server does, checking what they promise:
// - no frame handed on is empty or longer than the bound, and none comes after a fault;
// - a frame that decodes holds a message that, sent again, decodes to the same message.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/reads.hpp"
#include "internal/server/link/frame_reader.hpp"
#include "internal/server/link/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  server_link::FrameReader reader;
  bool faulted = false;
  for (const std::string& read : fuzz::SplitIntoReads(input, 64)) {
    const server_link::FrameReader::Fault fault = reader.Push(read, [&](std::string_view frame) {
      FUZZ_CHECK(!faulted);
      FUZZ_CHECK(!frame.empty() && frame.size() <= server_link::kMaxFrameBytes);
      const support::Result<server_link::Message> message = server_link::DecodeMessage(frame);
      if (message.error) return;
      const std::string again = server_link::EncodeFrame(message.value);
      const support::Result<server_link::Message> back =
          server_link::DecodeMessage(std::string_view(again).substr(server_link::kPrefixBytes));
      FUZZ_CHECK(!back.error);
      FUZZ_CHECK(back.value == message.value);
    });
    if (fault != server_link::FrameReader::Fault::kNone) faulted = true;
  }
  return 0;
}
