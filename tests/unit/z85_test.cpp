/*
 * Pins the Z85 codec to known texts, random round trips and rejected input: four bytes become five
 * characters, and bad lengths, characters or values give nullopt.
 */
#include "core/text/z85.hpp"

#include <gtest/gtest.h>

#include <random>

namespace korvex {
namespace {

TEST(Z85, MatchesTheReferenceVector) {
  // The example from the encoding's own definition.
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), bytes);
}

TEST(Z85, RoundTripsSixteenByteKeysAndRejectsBadLengths) {
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> bytes(16);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const auto text = z85_encode(bytes);
    // Stops the test on failure, since the next lines dereference the optional.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 20u);
    EXPECT_EQ(z85_decode(*text), bytes);
  }
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
  EXPECT_EQ(z85_decode("abcd"), std::nullopt);
  // Five digits of 82 make 4331409002, above the largest 32-bit value, 4294967295.
  EXPECT_EQ(z85_decode("%%%%%"), std::nullopt);  // 85^5-1 overflows 32 bits
  // The length is right here, but the quote is not in the Z85 alphabet.
  EXPECT_EQ(z85_decode("abc\"d"), std::nullopt);
}

TEST(Z85, EncodesExtremes) {
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0, 0, 0, 0}), "00000");
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
}

}  // namespace
}  // namespace korvex
