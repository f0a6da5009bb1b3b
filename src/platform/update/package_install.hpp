#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/base/result.hpp"

namespace korvex {

enum class PackageKind { deb, rpm };

// Checks the package's format, stages it in a private directory and installs
// it with the system's package tool, asking for rights through pkexec, then a
// password dialog and sudo. Every program is started by its argument list;
// the password travels only on sudo's standard input. The staged file is
// removed whatever the outcome. Blocks until the tools exit: workers only.
[[nodiscard]] Status install_package(std::span<const std::uint8_t> package, PackageKind kind,
                                     const std::filesystem::path& extract_path);

}  // namespace korvex
