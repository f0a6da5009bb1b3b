#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvex {

// The AppImage this process really runs from, resolved once: `appimage` and
// `appdir` are the values of APPIMAGE and APPDIR at start-up, `executable`
// the running executable. They count only when `appimage` names a regular
// file and the executable lies under `appdir`; a shell that exported APPIMAGE
// once must not decide what a restart starts or what an update overwrites.
// The answer is the file's resolved path, so that an update replaces the file
// a symbolic link names rather than the link.
[[nodiscard]] std::optional<std::filesystem::path> running_appimage(const std::optional<std::string>& appimage,
                                                                    const std::optional<std::string>& appdir,
                                                                    const std::optional<std::string>& executable);

}  // namespace korvex
