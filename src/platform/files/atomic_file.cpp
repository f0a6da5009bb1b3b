#include "platform/files/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <memory>

#include "core/base/os_error.hpp"
#include "core/text/utf8.hpp"
#include "platform/file_descriptor.hpp"

namespace korvex {
namespace {

Error last_os_error() {
  return make_error(os_error_text(errno));
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!m_renamed) ::unlink(m_path.c_str());
  }

  const std::string& path() const { return m_path; }
  FileDescriptor& fd() { return m_fd; }
  void mark_renamed() { m_renamed = true; }

 private:
  std::string m_path;
  FileDescriptor m_fd;
  bool m_renamed = false;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Temporary files are "<directory>/.<name>.korvex-tmp-XXXXXX": hidden beside
// the file, and recognisable as ours when a killed process leaves one behind.
constexpr std::string_view kTemporaryMarker = ".korvex-tmp-";
constexpr std::size_t kTemporarySuffixLength = 6;  // mkostemp's "XXXXXX"
// A temporary file lives for the few milliseconds of one replace; one this old
// was left by a process that died, not one still writing.
constexpr time_t kStaleAfterSeconds = 60;

std::string temporary_prefix(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string prefix;
  prefix.reserve(target.size() + 1 + kTemporaryMarker.size());
  prefix.append(target, 0, name_at).append(1, '.').append(target, name_at).append(kTemporaryMarker);
  return prefix;
}

// Removes the stale temporary files of earlier replaces of `target`: only
// regular files of this user with exactly our name pattern, never a link.
void remove_stale_temporaries(const std::string& target) {
  const std::string prefix = temporary_prefix(target);
  const std::size_t slash = prefix.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : prefix.substr(0, slash == 0 ? 1 : slash);
  const std::string name_prefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  struct CloseDirectory {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
  };
  const std::unique_ptr<DIR, CloseDirectory> entries(::opendir(directory.c_str()));
  if (!entries) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(name_prefix) || name.size() != name_prefix.size() + kTemporarySuffixLength) continue;
    struct stat info {};
    if (::fstatat(::dirfd(entries.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || now - info.st_mtime < kStaleAfterSeconds) continue;
    ::unlinkat(::dirfd(entries.get()), entry->d_name, 0);
  }
}

std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Where the text really has to go: the file a symbolic link names, since
// renaming over the link would replace the link itself.
Result<std::string> write_target(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return last_os_error();
  return std::string(resolved.get());
}

// The process's file-creation mask, read without changing it (umask() would,
// for a moment, for every thread): Linux shows it in /proc/self/status.
mode_t file_creation_mask() {
  const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  char buffer[4096];
  const ssize_t count = status.get() < 0 ? -1 : ::read(status.get(), buffer, sizeof buffer - 1);
  if (count > 0) {
    const std::string_view text(buffer, static_cast<std::size_t>(count));
    const std::size_t at = text.find("\nUmask:\t");
    if (at != std::string_view::npos) return static_cast<mode_t>(std::strtoul(buffer + at + 8, nullptr, 8)) & 0777;
  }
  return 022;  // the usual mask, where /proc is not mounted
}

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const std::string& path, std::size_t max_size) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; the
  // type check below then refuses it before anything is read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return last_os_error();
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return last_os_error();
  // A directory gets the system's own text, as reading it would give.
  if (S_ISDIR(info.st_mode)) return make_error(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_error(utf8_lossy(path) + " is not a regular file");
  const auto too_large = [&] {
    return make_error(utf8_lossy(path) + " is larger than " + std::to_string(max_size / (1024 * 1024)) +
                      " MiB");
  };
  if (static_cast<std::uint64_t>(info.st_size) > max_size) return too_large();
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (count == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<std::size_t>(count) > max_size) return too_large();
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return std::optional<std::string>(std::move(content));
}

Status create_directories(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Done{};
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    // A doubled or trailing "/" adds no directory.
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0) {
      if (errno != EEXIST) return last_os_error();
      if (::stat(prefix.c_str(), &info) != 0) return last_os_error();
      if (!S_ISDIR(info.st_mode)) return make_error(os_error_text(ENOTDIR));
    }
    if (end == std::string::npos) return Done{};
  }
}

Status replace_file(const std::string& path, std::string_view contents, ReplacedFileAccess access) {
  const auto target = write_target(path);
  if (!target) return target.error();

  struct stat existing {};
  const bool exists = ::stat(target.value().c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return last_os_error();
  if (exists && !S_ISREG(existing.st_mode)) return make_error(utf8_lossy(path) + " is not a regular file");
  if (exists) {
    // The rename needs only the directory's permission; the file's own
    // protection (a read-only file, another owner) must still bind, as it
    // would for a write in place.
    const FileDescriptor writable(::open(target.value().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (writable.get() < 0) return last_os_error();
  }

  remove_stale_temporaries(target.value());
  const std::string directory = parent_directory(target.value());
  std::string temporary_path = temporary_prefix(target.value()) + std::string(kTemporarySuffixLength, 'X');
  const int fd = ::mkostemp(temporary_path.data(), O_CLOEXEC);
  if (fd < 0) return last_os_error();
  TemporaryFile temporary(temporary_path, fd);

  if (!write_all(fd, contents)) return last_os_error();
  if (exists) {
    // Giving the file to another owner needs privileges; without them the new
    // file simply stays ours. Owner first: changing it may clear set-id bits.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not permitted: only the permission bits carry over.
    }
    const mode_t kept = access == ReplacedFileAccess::as_before ? mode_t{07777} : mode_t{07700};
    if (::fchmod(fd, existing.st_mode & kept) != 0) return last_os_error();
  } else if (::fchmod(fd, access == ReplacedFileAccess::as_before ? 0666 & ~file_creation_mask() : 0600) != 0) {
    return last_os_error();
  }
  if (::fsync(fd) != 0) return last_os_error();
  if (!temporary.fd().close()) return last_os_error();
  if (::rename(temporary.path().c_str(), target.value().c_str()) != 0) return last_os_error();
  temporary.mark_renamed();

  // Makes the rename itself durable. Best effort: whatever happens to the
  // directory entry now, the name holds either the old file or the new one whole.
  const FileDescriptor directory_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd.get() >= 0) ::fsync(directory_fd.get());
  return Done{};
}

}  // namespace korvex
