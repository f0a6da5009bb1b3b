#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "core/base/result.hpp"

namespace korvex {

// What an installation may put in place of the file: an AppImage only (the
// program runs from one, or was packaged as one), or any executable, ELF or
// script (a bare program of unknown packaging replacing itself); never a
// package meant for a package tool.
enum class Replacement { appimage, any_executable };

// The steps of replacing the file, named so tests can make each one fail.
enum class AppImageStep { staging, restrict, write_new, set_mode, replace };
using AppImageFault = std::function<bool(AppImageStep)>;

// Replaces the file at `extract_path` with the download (a gzip-compressed
// tar holding an .AppImage, or the file itself). The download is checked to
// be what `kind` allows before the old file is touched; the new file is
// written whole in a staging directory on the same file system and renamed
// over the old one, so the path always names a complete program. Its mode is
// the old file's without group/other write and set-id bits.
[[nodiscard]] Status install_appimage(std::span<const std::uint8_t> download, const std::filesystem::path& extract_path,
                                      Replacement kind, const AppImageFault& fault = {});

}  // namespace korvex
