#include "platform/claude/claude_config_location.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "core/base/environment.hpp"

namespace korvex {

Result<std::string> choose_config_directory(const ConfigDirectorySources& sources) {
  if (sources.xdg_config_home && sources.xdg_config_home->starts_with('/')) {
    return *sources.xdg_config_home;
  }
  std::optional<std::string> home = sources.home;
  if ((!home || home->empty()) && sources.user_database_home) home = sources.user_database_home();
  if (!home || home->empty()) return make_error("could not find the config directory");
  return *home + "/.config";
}

std::optional<std::string> user_database_home() {
  const long recommended = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(recommended > 0 ? static_cast<std::size_t>(recommended) : 512);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

Result<std::string> find_config_directory() {
  return choose_config_directory(
      {environment_variable("XDG_CONFIG_HOME"), environment_variable("HOME"), user_database_home});
}

std::string claude_config_directory(std::string_view config_directory) {
  return std::string(config_directory) + "/Claude";
}

std::string claude_config_file(std::string_view config_directory) {
  return claude_config_directory(config_directory) + "/claude_desktop_config.json";
}

}  // namespace korvex
