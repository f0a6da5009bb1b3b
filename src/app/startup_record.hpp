#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvex {

// What the process was started with, captured once and read-only afterwards:
// the restart operation and the update installer relaunch from it.
struct StartupRecord {
  std::vector<std::string> arguments;  // the program path first
  std::optional<std::string> appimage;
  std::optional<std::string> appdir;

  static StartupRecord capture();
};

}  // namespace korvex
