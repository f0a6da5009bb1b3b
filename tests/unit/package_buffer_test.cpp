#include "platform/update/package_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

TEST(PackageBuffer, KeepsEveryByteAcrossGrowthAndMoves) {
  PackageBuffer buffer;
  EXPECT_TRUE(buffer.bytes().empty());
  std::string expected;
  // Chunks of uneven sizes cross the first block and several doublings.
  for (std::size_t i = 0; i < 700; ++i) {
    const std::string chunk(1 + (i * 7919) % 9000, static_cast<char>('a' + i % 26));
    buffer.append({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    expected += chunk;
  }
  PackageBuffer moved = std::move(buffer);
  EXPECT_EQ(buffer.size(), 0u);
  ASSERT_EQ(moved.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), moved.bytes().begin()));

  PackageBuffer reserved;
  reserved.reserve(10);
  reserved.append({reinterpret_cast<const std::uint8_t*>("xyz"), 3});
  EXPECT_EQ(std::string(reserved.bytes().begin(), reserved.bytes().end()), "xyz");
}

}  // namespace
}  // namespace korvex
