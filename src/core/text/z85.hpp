#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvex {

// Z85 (ZeroMQ base-85): every 4 bytes, read big-endian, become 5 digits.
// Returns nothing when the input length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace korvex
