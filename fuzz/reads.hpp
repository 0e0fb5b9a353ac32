#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

// Cuts the input into reads of 1 to `max_read` bytes, as a socket may deliver a stream: the
// lengths come from the end of the input, the bytes from the front.
inline std::vector<std::string> SplitIntoReads(FuzzedDataProvider& input, std::size_t max_read) {
  std::vector<std::string> reads;
  while (input.remaining_bytes() > 0) {
    const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(1, max_read);
    std::string read = input.ConsumeBytesAsString(size);
    if (!read.empty()) reads.push_back(std::move(read));  // an empty read would be the end
  }
  return reads;
}

}  // namespace fuzz
