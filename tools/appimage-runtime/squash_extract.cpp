#include "squash_extract.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "file_tree.hpp"
#include "squashfs_c.hpp"

namespace korvex::appimage {

namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}


// The directories leading to the entry being written, held open from the
// destination down: each is reached through its parent's descriptor without
// following a symlink, so nothing is written outside the destination even if a
// directory is swapped while the extraction runs.
class DirectoryChain {
 public:
  DirectoryChain(int root, std::string root_name) : m_root(root), m_root_name(std::move(root_name)) {}

  // The descriptor of the directory `parts` names (created when missing, with
  // `mode` plus the owner's full access so its contents can follow).
  Result<int> open(const std::vector<std::string>& parts, mode_t mode) {
    std::size_t common = 0;
    while (common < m_names.size() && common < parts.size() && m_names[common] == parts[common]) ++common;
    m_names.resize(common);
    m_fds.resize(common);
    for (std::size_t i = common; i < parts.size(); ++i) {
      const int parent = i == 0 ? m_root : m_fds.back().get();
      const std::string shown = m_root_name + "/" + joined(parts, i + 1);
      if (::mkdirat(parent, parts[i].c_str(), mode | S_IRWXU) != 0 && errno != EEXIST) {
        return make_error(system_error("cannot create " + shown));
      }
      UniqueFd directory(::openat(parent, parts[i].c_str(), directory_flags));
      if (!directory.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return make_error(shown + " exists and is not a directory");
        return make_error(system_error("cannot open " + shown));
      }
      m_names.push_back(parts[i]);
      m_fds.push_back(std::move(directory));
    }
    return parts.empty() ? m_root : m_fds.back().get();
  }

 private:
  static std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + parts[i];
    return path;
  }

  int m_root;
  std::string m_root_name;
  std::vector<std::string> m_names;
  std::vector<UniqueFd> m_fds;
};

Status write_all_at(int fd, const char* data, std::size_t size, std::uint64_t at, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return make_error(system_error("cannot write " + path));
    data += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return Done{};
}

// Writes the file's blocks in place; a block the image records as a hole is
// skipped, so it stays a hole on disk. Every block must decompress to at least
// what the file's size says it holds.
Status write_contents(sqfs* fs, sqfs_inode* inode, int fd, const std::string& path) {
  const std::string damaged = "the image's data for " + path + " is damaged";
  const std::uint64_t size = inode->xtra.reg.file_size;
  const std::uint64_t block_size = fs->sb.block_size;
  sqfs_blocklist list;
  sqfs_blocklist_init(fs, inode, &list);
  std::uint64_t at = 0;
  while (list.remain > 0) {
    if (sqfs_blocklist_next(&list) != SQFS_OK || at >= size) return make_error(damaged);
    const std::uint64_t want = std::min(block_size, size - at);
    if (list.input_size != 0) {
      sqfs_block* block = nullptr;
      if (sqfs_data_cache(fs, &fs->data_cache, static_cast<sqfs_off_t>(list.block), list.header, &block) != SQFS_OK ||
          block->size < want) {
        return make_error(damaged);
      }
      if (auto written = write_all_at(fd, static_cast<const char*>(block->data), want, at, path); !written) return written;
    }
    at += want;
  }
  if (at < size) {
    std::size_t offset = 0;
    std::size_t tail = 0;
    sqfs_block* block = nullptr;
    if (inode->xtra.reg.frag_idx == SQUASHFS_INVALID_FRAG || sqfs_frag_block(fs, inode, &offset, &tail, &block) != SQFS_OK ||
        tail != size - at || offset > block->size || tail > block->size - offset) {
      return make_error(damaged);
    }
    if (auto written = write_all_at(fd, static_cast<const char*>(block->data) + offset, tail, at, path); !written) return written;
  }
  // Holes at the end are made by the size alone.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return make_error(system_error("cannot write " + path));
  return Done{};
}

Status write_file(sqfs* fs, sqfs_inode* inode, int parent, const std::string& name, const std::string& path, mode_t mode) {
  ::unlinkat(parent, name.c_str(), 0);
  const UniqueFd fd(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return make_error(system_error("cannot create " + path));
  if (auto written = write_contents(fs, inode, fd.get(), path); !written) return written;
  if (::fchmod(fd.get(), mode) != 0) return make_error(system_error("cannot set the mode of " + path));
  return Done{};
}

Status write_symlink(sqfs* fs, sqfs_inode* inode, int parent, const std::string& name, const std::string& path) {
  // The size was checked against PATH_MAX before anything was written.
  std::vector<char> target(inode->xtra.symlink_size + 1);
  std::size_t size = target.size();
  if (sqfs_readlink(fs, inode, target.data(), &size) != SQFS_OK) return make_error("cannot read the link " + path);
  ::unlinkat(parent, name.c_str(), 0);
  if (::symlinkat(target.data(), parent, name.c_str()) != 0) return make_error(system_error("cannot create the link " + path));
  return Done{};
}

struct TraverseCloser {
  void operator()(sqfs_traverse* traverse) const { sqfs_traverse_close(traverse); }
};
struct FsCloser {
  void operator()(sqfs* fs) const { sqfs_destroy(fs); }
};
using Traverse = std::unique_ptr<sqfs_traverse, TraverseCloser>;

enum class Kind { Directory, File, Link, Skipped };

Kind kind_of(sqfs_dir_entry* entry) {
  if (sqfs_dentry_is_dir(entry)) return Kind::Directory;
  if (S_ISREG(sqfs_dentry_mode(entry))) return Kind::File;
  if (S_ISLNK(sqfs_dentry_mode(entry))) return Kind::Link;
  return Kind::Skipped;  // Devices, FIFOs and sockets have no place in an application's files.
}

// Calls `visit(relative path, kind, inode)` for every entry the pattern selects,
// after checking its name; stops at the first failure.
template <typename Visit>
Status for_each_entry(sqfs* fs, const std::string& image_name, const std::string& pattern, Visit&& visit) {
  sqfs_traverse storage{};
  if (sqfs_traverse_open(&storage, fs, sqfs_inode_root(fs)) != SQFS_OK) {
    return make_error("cannot list the file system image in " + image_name);
  }
  const Traverse traverse(&storage);
  sqfs_err error = SQFS_OK;
  while (sqfs_traverse_next(traverse.get(), &error)) {
    if (traverse->dir_end) continue;
    const std::string relative = traverse->path;
    if (!plain_path(relative)) return make_error("the image holds an entry named " + relative);
    if (relative.size() >= PATH_MAX) return make_error("the image holds a path longer than the system allows");
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), relative.c_str(), 0) != 0) continue;
    const Kind kind = kind_of(&traverse->entry);
    if (kind == Kind::Skipped) continue;
    sqfs_inode inode{};
    if (sqfs_inode_get(fs, &inode, traverse->entry.inode) != SQFS_OK) {
      return make_error("cannot read the entry " + relative + " from the image");
    }
    if (auto status = visit(relative, kind, inode); !status) return status;
  }
  if (error != SQFS_OK) return make_error("cannot list the file system image in " + image_name);
  return Done{};
}

}  // namespace

Status extract_image(int image_fd, std::uint64_t offset, const std::string& image_name, int destination,
                     const std::string& destination_name, const std::string& pattern, const ExtractedPath& on_path) {
  sqfs fs_storage{};
  if (sqfs_init(&fs_storage, image_fd, static_cast<std::size_t>(offset)) != SQFS_OK) {
    return make_error("cannot read the file system image in " + image_name);
  }
  const std::unique_ptr<sqfs, FsCloser> fs(&fs_storage);

  // First what the entries need, from their inodes alone: nothing is written
  // for an image whose sizes do not fit, or that holds an oversized link.
  ExtractionNeeds needs;
  auto measured = for_each_entry(fs.get(), image_name, pattern, [&](const std::string& relative, Kind kind, sqfs_inode& inode) -> Status {
    ++needs.entries;
    if (kind == Kind::File) {
      // A sum that wrapped would pass any check.
      if (inode.xtra.reg.file_size > UINT64_MAX - needs.bytes) return make_error("the image's file sizes overflow");
      needs.bytes += inode.xtra.reg.file_size;
    }
    if (kind == Kind::Link && (inode.xtra.symlink_size == 0 || inode.xtra.symlink_size >= PATH_MAX)) {
      return make_error("the image holds a link of " + std::to_string(inode.xtra.symlink_size) + " bytes at " + relative);
    }
    return Done{};
  });
  if (!measured) return measured;
  struct statvfs space{};
  if (::fstatvfs(destination, &space) != 0) return make_error(system_error("cannot inspect " + destination_name));
  if (auto fits = check_fits(needs, space, destination_name); !fits) return fits;

  DirectoryChain chain(destination, destination_name);
  return for_each_entry(fs.get(), image_name, pattern, [&](const std::string& relative, Kind kind, sqfs_inode& inode) -> Status {
    // Set-id bits are dropped: an extracted copy runs as whoever extracted it.
    const mode_t mode = inode.base.mode & 0777;
    const std::string shown = destination_name + "/" + relative;
    std::vector<std::string> parts = components(relative);
    const std::string name = parts.back();
    parts.pop_back();
    auto parent = chain.open(parts, 0755);
    if (!parent) return parent.error();

    Status status = Done{};
    if (kind == Kind::Directory) {
      parts.push_back(name);
      auto directory = chain.open(parts, mode);
      if (!directory) return directory.error();
      // The owner keeps write access so the directory's contents can follow.
      if (::fchmod(directory.value(), mode | S_IRWXU) != 0) status = make_error(system_error("cannot set the mode of " + shown));
    } else if (kind == Kind::File) {
      status = write_file(fs.get(), &inode, parent.value(), name, shown, mode);
    } else {
      status = write_symlink(fs.get(), &inode, parent.value(), name, shown);
    }
    if (status && on_path) on_path(relative);
    return status;
  });
}

}  // namespace korvex::appimage
