/*
 * Gathers the arguments, the /proc/self/exe link and two environment variables into one record,
 * from which the program's own file is chosen. A link that cannot be read leaves the executable
 * empty.
 */
#include "app/startup_record.hpp"

#include <filesystem>
#include <system_error>

#include "core/base/environment.hpp"
#include "platform/update/running_appimage.hpp"

namespace korvex {

StartupRecord StartupRecord::capture(int argc, const char* const* argv) {
  StartupRecord record;
  for (int i = 0; i < argc && argv[i]; ++i) record.arguments.emplace_back(argv[i]);
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && !executable.empty()) record.executable = executable.string();
  record.appimage = environment_variable("APPIMAGE");
  record.appdir = environment_variable("APPDIR");
  // Needs the three fields above filled in first. Without a match appimage_file stays empty, and
  // program_file falls back to the executable.
  if (auto file = running_appimage(record.appimage, record.appdir, record.executable)) record.appimage_file = file->string();
  return record;
}

std::optional<std::string> StartupRecord::program_file() const { return appimage_file ? appimage_file : executable; }

}  // namespace korvex
