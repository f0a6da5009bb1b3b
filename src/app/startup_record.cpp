#include "app/startup_record.hpp"

#include <fstream>
#include <iterator>

#include "core/environment.hpp"

namespace korvex {

StartupRecord StartupRecord::capture() {
  // The entry point hands us no argv, so read the kernel's copy: it is exactly
  // what the process was started with, before any toolkit consumed options.
  StartupRecord record;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    record.arguments.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  record.appimage = environment_variable("APPIMAGE");
  record.appdir = environment_variable("APPDIR");
  return record;
}

}  // namespace korvex
