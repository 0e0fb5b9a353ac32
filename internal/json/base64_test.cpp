/*
 * Checks the base64 encoder and decoder against fixed vectors, then against each other on
 * pseudo-random bytes. Further cases pin which line breaks are skipped and which texts are
 * refused. One test drives Base64Decoder directly with two FeedText calls, so that a pending group
 * or padding must carry over between them before Finish gives the verdict.
 */
#include "internal/json/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace json {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const auto& [bytes, text] : cases) {
    // The non-empty start shows that encoding appends, and the stale text below shows that
    // decoding replaces what the output held.
    std::string encoded = "x";
    AppendBase64(encoded, bytes);
    EXPECT_EQ(encoded, "x" + text);
    std::string decoded = "stale";
    ASSERT_TRUE(DecodeBase64(text, decoded)) << text;
    EXPECT_EQ(decoded, bytes) << text;
  }
}

TEST(Base64Test, SkipsLineBreaksAnywhere) {
  for (const std::string text : {"Zm9v\r\nYmFy", "\nZm9vYmFy\n", "Zm\r9vY\nmFy", "Zm9vYg=\n="}) {
    std::string decoded;
    ASSERT_TRUE(DecodeBase64(text, decoded)) << text;
    // Only the text with a g in it stands for foob; its line break falls between the two padding
    // characters.
    EXPECT_EQ(decoded, text.find('g') != std::string::npos ? "foob" : "foobar");
  }
}

TEST(Base64Test, RefusesWhatIsNotPaddedStandardBase64) {
  for (const std::string text : {"Zg", "Zg=", "Zm9", "Z", "Zg==Zg==", "Zg===", "====", "Z===",
                                 "Zm9v YmFy", "Zm9v\tYmFy", "Zm-v", "Zm_v", "Zm9v=mFy", "Zg=a"}) {
    std::string decoded;
    EXPECT_FALSE(DecodeBase64(text, decoded)) << text;
  }
}

// Text handed over in two pieces, split anywhere, decodes as it does whole.
TEST(Base64Test, DecodesTextGivenInPieces) {
  for (const std::string text : {"Zm9vYmFy", "Zm9vYg==", "Zm9vYmE=", "Zm9v\r\nYmE=", "Zg==Zg=="}) {
    std::string whole;
    const bool valid = DecodeBase64(text, whole);
    for (std::size_t at = 0; at <= text.size(); ++at) {
      // One byte per character is more room than the decoder needs. With Zm9vYg== split at 6, the
      // first call leaves two characters pending, the second adds the padding, and Finish writes
      // the b.
      std::string pieces(text.size(), '\0');
      Base64Decoder decoder(pieces.data());
      const bool fed = decoder.FeedText(text.substr(0, at)) && decoder.FeedText(text.substr(at));
      ASSERT_EQ(fed && decoder.Finish(), valid) << text << " split at " << at;
      if (!valid) continue;
      pieces.resize(static_cast<std::size_t>(decoder.End() - pieces.data()));
      EXPECT_EQ(pieces, whole) << text << " split at " << at;
    }
  }
}

// Every length round-trips, and a bad character is found wherever it stands.
TEST(Base64Test, LongTextsOfEveryLengthRoundTripAndBadBytesAreFound) {
  std::mt19937 random(11);
  for (std::size_t size = 0; size < 200; ++size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string text;
    AppendBase64(text, bytes);
    std::string decoded;
    ASSERT_TRUE(DecodeBase64(text, decoded)) << size;
    ASSERT_EQ(decoded, bytes) << size;
    for (std::size_t at = 0; at < text.size(); at += 7) {
      // None of these is CR, LF or =, so each must be refused at any position, padding included.
      for (const char bad : {'!', '\x80', '\xff', '\0', '"', '-', '_', '.'}) {
        std::string broken = text;
        broken[at] = bad;
        EXPECT_FALSE(DecodeBase64(broken, decoded)) << size << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace json
