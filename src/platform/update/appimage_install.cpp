#include "platform/update/appimage_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "core/base/os_error.hpp"
#include "core/update/package_format.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/update/update_staging.hpp"

namespace korvex {
namespace {

constexpr std::string_view kInjected = "injected failure";

bool injected(const AppImageFault& fault, AppImageStep step) { return fault && fault(step); }

struct ArchiveDeleter {
  void operator()(archive* handle) const noexcept { archive_read_free(handle); }
};

std::string archive_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "the archive could not be read";
}

// Unpacks the first entry whose name ends in ".AppImage" to `target`, with the
// permission bits the archive records. Nothing when there is no such entry.
Result<bool> unpack_appimage(std::span<const std::uint8_t> download, const std::filesystem::path& target,
                             const AppImageFault& fault) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), download.data(), download.size()) != ARCHIVE_OK)
    return make_error(archive_error(reader.get()));
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return false;
    if (status == ARCHIVE_FATAL) return make_error(archive_error(reader.get()));
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) continue;  // unreadable entry: skipped
    const char* name = archive_entry_pathname(entry);
    if (!name || archive_entry_filetype(entry) != AE_IFREG ||
        std::filesystem::path(name).extension() != ".AppImage")
      continue;

    if (injected(fault, AppImageStep::write_new)) return make_error(std::string(kInjected));
    const mode_t mode = archive_entry_perm(entry) & 07777;
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return make_error(os_error_text(errno));
    std::optional<Error> failure;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (!failure) {
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) {
        failure = make_error(archive_error(reader.get()));
        break;
      }
      // Sparse entries: blocks carry their offsets.
      if (::pwrite(fd.get(), block, size, offset) != static_cast<ssize_t>(size)) failure = make_error(os_error_text(errno));
    }
    if (!failure && fchmod(fd.get(), mode) != 0) failure = make_error(os_error_text(errno));
    if (!fd.close() && !failure) failure = make_error(os_error_text(errno));
    if (failure) {
      ::unlink(target.c_str());
      return *failure;
    }
    return true;
  }
}

Status install_new(std::span<const std::uint8_t> download, const std::filesystem::path& extract_path, mode_t mode,
                   const AppImageFault& fault) {
  if (looks_like_gzip(download)) {
    auto unpacked = unpack_appimage(download, extract_path, fault);
    if (!unpacked) return unpacked.error();
    if (!unpacked.value()) return make_error("binary for the current target not found in the archive");
    return Done{};
  }
  if (injected(fault, AppImageStep::write_new)) return make_error(std::string(kInjected));
  if (auto written = write_new_file(extract_path, download, 0600); !written) return written;
  std::optional<Error> failure;
  if (injected(fault, AppImageStep::set_mode)) failure = make_error(std::string(kInjected));
  else if (::chmod(extract_path.c_str(), mode) != 0) failure = make_error(os_error_text(errno));
  if (failure) {
    ::unlink(extract_path.c_str());
    return *failure;
  }
  return Done{};
}

}  // namespace

Status install_appimage(std::span<const std::uint8_t> download, const std::filesystem::path& extract_path,
                        const AppImageFault& fault) {
  struct stat current {};
  if (::stat(extract_path.c_str(), &current) != 0) return make_error(os_error_text(errno));

  // The old file must be renamed, not copied, so staging has to share its file system.
  std::optional<StagingDir> staging;
  for (const auto& place : update_staging_places(extract_path)) {
    if (injected(fault, AppImageStep::staging)) return make_error(std::string(kInjected));
    auto dir = StagingDir::create(place);
    if (!dir) return dir.error();
    struct stat info {};
    if (::stat(dir.value().path().c_str(), &info) == 0 && info.st_dev == current.st_dev) {
      staging.emplace(std::move(dir).value());
      break;
    }
  }
  if (!staging) return make_error("temp directory is not on the same mount point as the AppImage");
  if (injected(fault, AppImageStep::restrict)) return make_error(std::string(kInjected));
  if (::chmod(staging->path().c_str(), 0700) != 0) return make_error(os_error_text(errno));

  const mode_t mode = current.st_mode & 07777;
  const auto aside = staging->path() / "current_app.AppImage";
  if (injected(fault, AppImageStep::move_aside)) return make_error(std::string(kInjected));
  if (::rename(extract_path.c_str(), aside.c_str()) != 0) return make_error(os_error_text(errno));

  auto installed = install_new(download, extract_path, mode, fault);
  if (installed) return installed;
  // rename() replaces whatever a failed step left at the path in one move.
  if (::rename(aside.c_str(), extract_path.c_str()) != 0) return make_error(os_error_text(errno));
  return installed;
}

}  // namespace korvex
