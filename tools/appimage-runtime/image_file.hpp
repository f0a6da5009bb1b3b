#pragma once

#include <cstdint>
#include <string>

#include "file_tree.hpp"

#include "core/base/result.hpp"

namespace korvex::appimage {

// The AppImage file the runtime acts on, resolved once.
struct ImageFile {
  std::string path;          // absolute, symlinks resolved
  std::uint64_t offset = 0;  // where the file system image starts
  // The file opened once: everything read from the image is read through it, so
  // a file renamed into place meanwhile is never mixed in.
  UniqueFd fd;
};

// TARGET_APPIMAGE when set, otherwise the running executable; the offset is the
// end of its ELF part, and a file system image must follow it.
[[nodiscard]] Result<ImageFile> locate_image(const char* target);

}  // namespace korvex::appimage
