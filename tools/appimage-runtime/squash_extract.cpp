#include "squash_extract.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "squashfs_c.hpp"

namespace korvex::appimage {

namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Every component of an entry's path must be a plain name, so nothing lands
// outside the destination.
bool plain_path(std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

// Creates each directory of `relative` under `root` that is missing; a component
// that exists must be a real directory, never a symlink.
Status make_directories(const std::string& root, const std::string& relative, mode_t mode) {
  std::string path = root;
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    path += '/';
    path += rest.substr(0, slash);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return make_error(system_error("cannot create " + path));
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      return make_error(path + " exists and is not a directory");
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return Done{};
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

Status write_file(sqfs* fs, sqfs_inode* inode, const std::string& path, mode_t mode) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(system_error("cannot create " + path));
  std::vector<char> buffer(1 << 17);
  const auto size = static_cast<sqfs_off_t>(inode->xtra.reg.file_size);
  Status status = Done{};
  for (sqfs_off_t at = 0; at < size && status;) {
    sqfs_off_t chunk = std::min<sqfs_off_t>(static_cast<sqfs_off_t>(buffer.size()), size - at);
    if (sqfs_read_range(fs, inode, at, &chunk, buffer.data()) != SQFS_OK || chunk <= 0) {
      status = make_error("cannot read " + path + " from the image");
      break;
    }
    for (sqfs_off_t written = 0; written < chunk;) {
      const ssize_t n = ::write(fd, buffer.data() + written, static_cast<std::size_t>(chunk - written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        status = make_error(system_error("cannot write " + path));
        break;
      }
      written += n;
    }
    at += chunk;
  }
  if (status && ::fchmod(fd, mode) != 0) status = make_error(system_error("cannot set the mode of " + path));
  if (::close(fd) != 0 && status) status = make_error(system_error("cannot write " + path));
  return status;
}

Status write_symlink(sqfs* fs, sqfs_inode* inode, const std::string& path) {
  std::vector<char> target(inode->xtra.symlink_size + 1);
  std::size_t size = target.size();
  if (sqfs_readlink(fs, inode, target.data(), &size) != SQFS_OK) return make_error("cannot read the link " + path);
  ::unlink(path.c_str());
  if (::symlink(target.data(), path.c_str()) != 0) return make_error(system_error("cannot create the link " + path));
  return Done{};
}

// squashfs prints its own lines about an image it cannot open; the runtime's
// promise is one line, its own, so they are held back while it opens the image.
sqfs_err open_quietly(sqfs* fs, const std::string& image, std::uint64_t offset) {
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
  const sqfs_err error = sqfs_open_image(fs, image.c_str(), static_cast<std::size_t>(offset));
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  if (null_fd >= 0) ::close(null_fd);
  return error;
}

struct TraverseCloser {
  void operator()(sqfs_traverse* traverse) const { sqfs_traverse_close(traverse); }
};
struct FsCloser {
  void operator()(sqfs* fs) const { sqfs_destroy(fs); }
};

}  // namespace

Status extract_image(const std::string& image, std::uint64_t offset, const std::string& destination,
                     const std::string& pattern, const ExtractedPath& on_path) {
  sqfs fs_storage{};
  if (open_quietly(&fs_storage, image, offset) != SQFS_OK) return make_error("cannot read the file system image in " + image);
  const std::unique_ptr<sqfs, FsCloser> fs(&fs_storage);
  if (::mkdir(destination.c_str(), 0755) != 0 && errno != EEXIST) {
    return make_error(system_error("cannot create " + destination));
  }

  sqfs_traverse traverse_storage{};
  if (sqfs_traverse_open(&traverse_storage, fs.get(), sqfs_inode_root(fs.get())) != SQFS_OK) {
    return make_error("cannot list the file system image in " + image);
  }
  const std::unique_ptr<sqfs_traverse, TraverseCloser> traverse(&traverse_storage);

  sqfs_err error = SQFS_OK;
  while (sqfs_traverse_next(traverse.get(), &error)) {
    if (traverse->dir_end) continue;
    const std::string relative = traverse->path;
    if (!plain_path(relative)) return make_error("the image holds an entry named " + relative);
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), relative.c_str(), 0) != 0) continue;

    sqfs_inode inode{};
    if (sqfs_inode_get(fs.get(), &inode, traverse->entry.inode) != SQFS_OK) {
      return make_error("cannot read the entry " + relative + " from the image");
    }
    // Set-id bits are dropped: an extracted copy runs as whoever extracted it.
    const mode_t mode = inode.base.mode & 0777;
    const std::string path = destination + "/" + relative;
    Status status = make_directories(destination, parent_of(relative), 0755);
    if (!status) return status;

    if (sqfs_dentry_is_dir(&traverse->entry)) {
      // The owner keeps write access so the directory's contents can follow.
      status = make_directories(destination, relative, 0755);
      if (status && ::chmod(path.c_str(), mode | S_IRWXU) != 0) {
        status = make_error(system_error("cannot set the mode of " + path));
      }
    } else if (S_ISREG(sqfs_dentry_mode(&traverse->entry))) {
      status = write_file(fs.get(), &inode, path, mode);
    } else if (S_ISLNK(sqfs_dentry_mode(&traverse->entry))) {
      status = write_symlink(fs.get(), &inode, path);
    } else {
      continue;  // Devices, FIFOs and sockets have no place in an application's files.
    }
    if (!status) return status;
    if (on_path) on_path(relative);
  }
  if (error != SQFS_OK) return make_error("cannot list the file system image in " + image);
  return Done{};
}

}  // namespace korvex::appimage
