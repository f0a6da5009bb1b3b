#include "app/startup_record.hpp"

#include <filesystem>
#include <system_error>

#include "core/base/environment.hpp"

namespace korvex {

StartupRecord StartupRecord::capture(int argc, const char* const* argv) {
  StartupRecord record;
  for (int i = 0; i < argc && argv[i]; ++i) record.arguments.emplace_back(argv[i]);
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && !executable.empty()) record.executable = executable.string();
  record.appimage = environment_variable("APPIMAGE");
  record.appdir = environment_variable("APPDIR");
  return record;
}

std::optional<std::string> StartupRecord::program_file() const { return appimage ? appimage : executable; }

}  // namespace korvex
