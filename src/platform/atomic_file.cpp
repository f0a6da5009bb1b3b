#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/os_error.hpp"

namespace korvex {
namespace {

Error last_os_error() {
  return make_error(os_error_text(errno));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }

  int get() const { return m_fd; }

  // Closing can report a late write error, so it is checked where that matters.
  bool close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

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

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return last_os_error();
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (count == 0) break;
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

Status replace_file(const std::string& path, std::string_view contents) {
  const auto target = write_target(path);
  if (!target) return target.error();

  struct stat existing {};
  const bool exists = ::stat(target.value().c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return last_os_error();

  const std::string directory = parent_directory(target.value());
  // Hidden, beside the file: "<directory>/.<name>.XXXXXX".
  std::string temporary_path = target.value() + ".XXXXXX";
  const std::size_t slash = target.value().rfind('/');
  temporary_path.insert(slash == std::string::npos ? 0 : slash + 1, ".");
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
    if (::fchmod(fd, existing.st_mode & 07777) != 0) return last_os_error();
  } else if (::fchmod(fd, 0600) != 0) {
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
