#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/result.hpp"

namespace korvex::appimage {

// Called with each extracted path, relative to the destination.
using ExtractedPath = std::function<void(const std::string&)>;

// Writes the image's contents (or, with a pattern, only the paths that match it
// as a shell pattern, with the directories leading to them) under `destination`,
// which is created if needed. Regular files, directories and symlinks are written
// with their permission bits, minus set-id bits; an entry named "." or ".." or an
// existing symlink on the way is refused rather than followed out of the
// destination.
[[nodiscard]] Status extract_image(const std::string& image, std::uint64_t offset, const std::string& destination,
                                   const std::string& pattern, const ExtractedPath& on_path);

}  // namespace korvex::appimage
