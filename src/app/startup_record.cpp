#include "app/startup_record.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace korvex {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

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
  record.appimage = env_value("APPIMAGE");
  record.appdir = env_value("APPDIR");
  return record;
}

}  // namespace korvex
