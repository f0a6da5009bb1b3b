#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/result.hpp"
#include "extraction_cache.hpp"

namespace korvex::appimage {

// Called with each extracted path, relative to the destination.
using ExtractedPath = std::function<void(const std::string&)>;

// Writes the image's contents (or, with a pattern, only the paths that match it
// as a shell pattern, with the directories leading to them) into the directory
// `destination`, reading the image through `image_fd`. Regular files, directories
// and symlinks are written with their permission bits, minus set-id bits; holes
// stay holes. An entry named "." or "..", a link longer than PATH_MAX or files
// that would not fit on the destination's file system are refused before
// anything is written; an existing symlink on the way is refused, never
// followed. `image_name` and `destination_name` are only for the error texts.
[[nodiscard]] Status extract_image(int image_fd, std::uint64_t offset, const std::string& image_name, int destination,
                                   const std::string& destination_name, const std::string& pattern,
                                   const ExtractedPath& on_path);

}  // namespace korvex::appimage
