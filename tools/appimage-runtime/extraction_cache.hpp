#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "core/base/result.hpp"

namespace korvex::appimage {

// The directory name an image with this digest is extracted under: the digest in
// lower-case hex, so a changed image can never reuse an old extraction.
[[nodiscard]] std::string extraction_name(std::span<const unsigned char> digest);

// The per-user directory that holds extractions: $XDG_CACHE_HOME (when absolute)
// or $HOME/.cache, then "appimage-extracted".
[[nodiscard]] Result<std::string> cache_root(const std::optional<std::string>& xdg_cache_home,
                                             const std::optional<std::string>& home);

// Whether an entry of the cache directory is an earlier extraction of the same
// image file that must go: a finished extraction (a digest name) whose recorded
// source is this image but whose name is not the current digest's.
[[nodiscard]] bool is_superseded(const std::string& entry_name, const std::string& entry_source,
                                 const std::string& current_name, const std::string& image_path);

}  // namespace korvex::appimage
