#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvex {

// A Debian package: an ar archive whose first member is "debian-binary".
bool looks_like_deb(std::span<const std::uint8_t> bytes);
// An RPM package: the lead's magic and at least the whole 96-byte lead.
bool looks_like_rpm(std::span<const std::uint8_t> bytes);
// gzip with the deflate method.
bool looks_like_gzip(std::span<const std::uint8_t> bytes);
// An ELF file of any kind.
bool looks_like_elf(std::span<const std::uint8_t> bytes);
// Something the kernel can start: an ELF file or a script naming its interpreter.
bool looks_like_executable(std::span<const std::uint8_t> bytes);
// A type-2 AppImage: an ELF with "AI" and the type byte 2 in its identification padding.
bool looks_like_appimage(std::span<const std::uint8_t> bytes);
// How many leading bytes the two checks above need.
inline constexpr std::size_t kAppImageMagicSize = 11;

}  // namespace korvex
