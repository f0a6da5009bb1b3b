#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/base/result.hpp"

namespace korvex::appimage {

// Reads exactly `size` bytes at `offset` into `out`; false when the file holds fewer.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

// The first byte after everything the ELF file's headers account for: its program
// and section header tables and every segment and section with bytes in the file.
// An AppImage's file system image starts there.
[[nodiscard]] Result<std::uint64_t> elf_end(const ReadAt& read);

// Whether the file carries the type-2 AppImage marker "AI\x02" at offset 8.
[[nodiscard]] bool has_type2_marker(const ReadAt& read);

}  // namespace korvex::appimage
