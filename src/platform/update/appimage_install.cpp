#include "platform/update/appimage_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
constexpr std::string_view kWrongKind = "invalid updater binary format";

bool injected(const AppImageFault& fault, AppImageStep step) { return fault && fault(step); }

bool fits(std::span<const std::uint8_t> head, Replacement kind) {
  return kind == Replacement::appimage ? looks_like_appimage(head) : looks_like_executable(head);
}

struct ArchiveDeleter {
  void operator()(archive* handle) const noexcept { archive_read_free(handle); }
};

std::string archive_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "the archive could not be read";
}

// Unpacks the first entry whose name ends in ".AppImage" to the new file
// `target` and flushes it. Nothing when there is no such entry. The entry's
// own permission bits are not used: the caller gives the file its mode.
Result<bool> unpack_appimage(std::span<const std::uint8_t> download, const std::filesystem::path& target) {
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
    if (!failure && ::fsync(fd.get()) != 0) failure = make_error(os_error_text(errno));
    if (!fd.close() && !failure) failure = make_error(os_error_text(errno));
    if (failure) return *failure;
    return true;
  }
}

// The first bytes of the unpacked file, to check what it is.
bool unpacked_fits(const std::filesystem::path& file, Replacement kind) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  std::array<std::uint8_t, kAppImageMagicSize> head{};
  const ssize_t n = ::pread(fd.get(), head.data(), head.size(), 0);
  return n > 0 && fits(std::span(head.data(), static_cast<std::size_t>(n)), kind);
}

// Makes the rename itself durable. Best effort: by now the new program is in
// place, and a failed flush must not report the update as failed.
void sync_directory_of(const std::filesystem::path& file) {
  const auto dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

}  // namespace

Status install_appimage(std::span<const std::uint8_t> download, const std::filesystem::path& extract_path,
                        Replacement kind, const AppImageFault& fault) {
  struct stat current {};
  if (::stat(extract_path.c_str(), &current) != 0) return make_error(os_error_text(errno));
  const bool archived = looks_like_gzip(download);
  // A signed package of another kind must not even move the old file.
  if (!archived && !fits(download, kind)) return make_error(std::string(kWrongKind));

  // rename() over the old file needs the new one on the same file system.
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

  const auto fresh = staging->path() / "new.AppImage";
  if (injected(fault, AppImageStep::write_new)) return make_error(std::string(kInjected));
  if (archived) {
    auto unpacked = unpack_appimage(download, fresh);
    if (!unpacked) return unpacked.error();
    if (!unpacked.value()) return make_error("binary for the current target not found in the archive");
    if (!unpacked_fits(fresh, kind)) return make_error(std::string(kWrongKind));
  } else if (auto written = write_new_file(fresh, download, 0600); !written) {
    return written;
  }

  // Whatever the archive recorded, nobody else may write the program or gain
  // rights by running it.
  const mode_t mode = current.st_mode & 0755;
  if (injected(fault, AppImageStep::set_mode)) return make_error(std::string(kInjected));
  if (::chmod(fresh.c_str(), mode) != 0) return make_error(os_error_text(errno));
  if (injected(fault, AppImageStep::replace)) return make_error(std::string(kInjected));
  if (::rename(fresh.c_str(), extract_path.c_str()) != 0) return make_error(os_error_text(errno));
  sync_directory_of(extract_path);
  return Done{};
}

}  // namespace korvex
