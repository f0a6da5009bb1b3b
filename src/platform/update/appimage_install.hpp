#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "core/base/result.hpp"

namespace korvex {

// The steps of replacing an AppImage, named so tests can make each one fail.
enum class AppImageStep { staging, restrict, move_aside, write_new, set_mode };
using AppImageFault = std::function<bool(AppImageStep)>;

// Replaces the AppImage at `extract_path` with the download (a gzip-compressed
// tar holding an .AppImage, or the AppImage itself). The old file is moved
// aside on the same file system first and moved back on every failure.
[[nodiscard]] Status install_appimage(std::span<const std::uint8_t> download, const std::filesystem::path& extract_path,
                                      const AppImageFault& fault = {});

}  // namespace korvex
