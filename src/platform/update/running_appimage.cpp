#include "platform/update/running_appimage.hpp"

#include <algorithm>
#include <system_error>

namespace korvex {
namespace {

std::optional<std::filesystem::path> resolved(const std::optional<std::string>& path) {
  if (!path || path->empty()) return std::nullopt;
  std::error_code error;
  auto canonical = std::filesystem::canonical(*path, error);
  if (error) return std::nullopt;
  return canonical;
}

// Component-wise, so that "/tmp/.mount_ab" does not contain "/tmp/.mount_abc/x".
bool lies_under(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const auto [dir_end, file_at] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  return dir_end == dir.end() && file_at != file.end();
}

}  // namespace

std::optional<std::filesystem::path> running_appimage(const std::optional<std::string>& appimage,
                                                      const std::optional<std::string>& appdir,
                                                      const std::optional<std::string>& executable) {
  const auto file = resolved(appimage);
  const auto dir = resolved(appdir);
  const auto program = resolved(executable);
  if (!file || !dir || !program) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*file, error)) return std::nullopt;
  if (!lies_under(*program, *dir)) return std::nullopt;
  return file;
}

}  // namespace korvex
