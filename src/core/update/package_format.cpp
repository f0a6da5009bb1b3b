#include "core/update/package_format.hpp"

#include <algorithm>
#include <string_view>

namespace korvex {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

bool looks_like_deb(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kMagic = "!<arch>\ndebian-binary";
  return bytes.size() >= kMagic.size() &&
         std::equal(kMagic.begin(), kMagic.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool looks_like_rpm(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 97 && starts_with(bytes, {0xED, 0xAB, 0xEE, 0xDB});
}

bool looks_like_gzip(std::span<const std::uint8_t> bytes) { return starts_with(bytes, {0x1F, 0x8B, 0x08}); }

bool looks_like_elf(std::span<const std::uint8_t> bytes) { return starts_with(bytes, {0x7F, 'E', 'L', 'F'}); }

bool looks_like_executable(std::span<const std::uint8_t> bytes) {
  return looks_like_elf(bytes) || starts_with(bytes, {'#', '!'});
}

bool looks_like_appimage(std::span<const std::uint8_t> bytes) {
  return looks_like_elf(bytes) && bytes.size() >= kAppImageMagicSize && bytes[8] == 'A' && bytes[9] == 'I' &&
         bytes[10] == 0x02;
}

}  // namespace korvex
