#pragma once

#include <cstdint>
#include <span>

namespace korvex {

// A Debian package: an ar archive whose first member is "debian-binary".
bool looks_like_deb(std::span<const std::uint8_t> bytes);
// An RPM package: the lead's magic and at least the whole 96-byte lead.
bool looks_like_rpm(std::span<const std::uint8_t> bytes);
// gzip with the deflate method.
bool looks_like_gzip(std::span<const std::uint8_t> bytes);

}  // namespace korvex
