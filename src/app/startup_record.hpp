#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvex {

// What the process was started with, captured once at entry and read-only
// afterwards: the restart operation and the update installer relaunch from it.
struct StartupRecord {
  std::vector<std::string> arguments;  // the program path first
  // The running executable as the kernel names it at start-up. Read later it
  // would name wherever an in-place update moved the old file to.
  std::optional<std::string> executable;
  std::optional<std::string> appimage;
  std::optional<std::string> appdir;
  // The resolved AppImage file, only when the executable really runs from it.
  std::optional<std::string> appimage_file;

  static StartupRecord capture(int argc, const char* const* argv);

  // The file a restart starts and an AppImage installation replaces: the
  // AppImage when the program runs from one, else the executable.
  [[nodiscard]] std::optional<std::string> program_file() const;
};

}  // namespace korvex
