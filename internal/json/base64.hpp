#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// Standard base64 (RFC 4648 alphabet with "+" and "/"), padded with "=".
void AppendBase64(std::string& out, std::string_view bytes);

// Decodes padded standard base64 handed over in pieces, so that a reader can decode text while
// it finds it (the JSON reader's byte strings).
class Base64Decoder {
 public:
  // Bytes are written from `dst` on; the caller gives room for 3 bytes per 4 characters fed.
  explicit Base64Decoder(char* dst) : dst_(dst) {}

  // Takes the characters in [p, end) up to the first that cannot go on the text so far (not
  // in the alphabet or "=", or a character after padding) and returns where it stopped: `end`
  // if at none. A line break stops it too: raw JSON text may not hold one.
  const char* Feed(const char* p, const char* end);

  // Feeds all of `text`, skipping CR and LF wherever they stand; false at anything else that
  // cannot go on.
  bool FeedText(std::string_view text);

  // Whether the characters fed make whole, correctly padded groups; the bytes then end at End().
  bool Finish();
  char* End() const { return dst_; }

 private:
  char* dst_;
  std::uint32_t group_ = 0;  // the characters of an unfinished group, 6 bits each
  int filled_ = 0;           // characters in that group
  int padding_ = 0;          // "=" seen
};

// Decodes padded standard base64 into `out`, skipping CR and LF wherever they stand. Returns
// false for anything else that is not base64; `out` then holds no meaningful bytes.
bool DecodeBase64(std::string_view text, std::string& out);

}  // namespace json
