#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/base/result.hpp"

namespace korvex {

// Decompresses a whole Brotli stream whose decompressed size is known.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t decompressed_size);

// Compresses at the highest quality (used at build time and by tests).
std::string brotli_compress(std::string_view data);

}  // namespace korvex
