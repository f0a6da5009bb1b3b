/*
 * Supplies the file-system groundwork for an update: candidate directories in order of preference,
 * a private directory made inside one, and a file flushed to disk. The candidates are computed
 * without being created or checked, so an unusable one shows only when StagingDir::create is given
 * it.
 */
#include "platform/update/update_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/environment.hpp"
#include "core/base/os_error.hpp"
#include "platform/file_descriptor.hpp"

namespace korvex {
namespace {

std::filesystem::path env_path(const char* name) {
  // Unset and set-but-empty variables both become an empty path, which callers test with empty().
  return std::filesystem::path(environment_variable(name).value_or(std::string()));
}

}  // namespace

std::vector<std::filesystem::path> update_staging_places(const std::filesystem::path& extract_path) {
  std::vector<std::filesystem::path> places;
  auto temp = env_path("TMPDIR");
  places.push_back(temp.empty() ? std::filesystem::path("/tmp") : temp);
  auto cache = env_path("XDG_CACHE_HOME");
  if (cache.empty()) {
    const auto home = env_path("HOME");
    if (!home.empty()) cache = home / ".cache";
  }
  if (!cache.empty()) places.push_back(cache);
  // "/opt/app" gives "/opt"; a bare "app" has no parent and gives ".".
  places.push_back(extract_path.parent_path().empty() ? std::filesystem::path(".") : extract_path.parent_path());
  return places;
}

Result<StagingDir> StagingDir::create(const std::filesystem::path& place) {
  // mkdtemp replaces the six X characters in place, so this string afterwards holds the real name.
  std::string pattern = (place / "korvexline-update-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return make_error(os_error_text(errno));
  return StagingDir(std::filesystem::path(pattern));
}

StagingDir::~StagingDir() {
  // A moved-from object has an empty path and must remove nothing.
  if (m_path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return make_error(os_error_text(errno));
  std::size_t written = 0;
  int failure = 0;
  // A write may be short: if 4 of 10 bytes go out, the next call starts at offset 4.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The mode is set on the open file so that umask cannot narrow it.
  if (!failure && fchmod(fd.get(), mode) != 0) failure = errno;
  // On disk before anyone renames it over a file that works.
  if (!failure && ::fsync(fd.get()) != 0) failure = errno;
  if (!fd.close() && !failure) failure = errno;
  if (failure) {
    ::unlink(path.c_str());
    return make_error(os_error_text(failure));
  }
  return Done{};
}

}  // namespace korvex
