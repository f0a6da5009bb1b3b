#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// Where the user's configuration directory can come from, in the order tried.
struct ConfigDirectorySources {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  // Asked only when neither variable gives a directory.
  std::function<std::optional<std::string>()> user_database_home;
};

// "XDG_CONFIG_HOME" when it is an absolute path (taken as it is), else the home
// directory ("HOME", then the user database) followed by "/.config".
[[nodiscard]] Result<std::string> choose_config_directory(const ConfigDirectorySources& sources);

// The home directory of the real user id's entry in the user database; nothing
// when there is no entry or its home is empty.
std::optional<std::string> user_database_home();

// choose_config_directory over this process's environment and user database.
[[nodiscard]] Result<std::string> find_config_directory();

// The directory Claude Desktop keeps its configuration in, and the file itself.
std::string claude_config_directory(std::string_view config_directory);
std::string claude_config_file(std::string_view config_directory);

}  // namespace korvex
