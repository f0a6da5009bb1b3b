#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace korvex::appimage {

// The AppImage file the runtime acts on, resolved once.
struct ImageFile {
  std::string path;          // absolute, symlinks resolved
  std::uint64_t offset = 0;  // where the file system image starts
};

// TARGET_APPIMAGE when set, otherwise the running executable; the offset is the
// end of its ELF part, and a file system image must follow it.
[[nodiscard]] Result<ImageFile> locate_image(const char* target);

// BLAKE2b-256 of the whole file, read in chunks.
[[nodiscard]] Result<std::vector<unsigned char>> image_digest(const std::string& path);

}  // namespace korvex::appimage
