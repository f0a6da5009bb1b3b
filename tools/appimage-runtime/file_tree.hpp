#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "core/base/result.hpp"

namespace korvex::appimage {

// Small file-system helpers on plain POSIX calls: the C++ library's file streams
// and <filesystem> would bring its locale machinery into a static executable and
// add about a megabyte to every AppImage. Trees are walked through directory
// descriptors with O_NOFOLLOW, so a component swapped for a symlink while the
// walk runs is refused rather than followed.

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] bool valid() const { return m_fd >= 0; }
  void reset();

 private:
  int m_fd = -1;
};

// A directory held open, with the symlink-free absolute path it was reached by.
struct OpenDirectory {
  UniqueFd fd;
  std::string path;
};

// Opens `base`/`below` as a directory that only this user (and root) can
// change, creating missing components with mode 0700. The symlinks in the
// existing part of `base` (the user's own setting) are resolved first; the
// resolved path and then `below` are walked from "/" without following any
// symlink. Every directory on the way must belong to root or this user and be
// writable by nobody else (a sticky directory such as /tmp excepted, where others
// cannot move our entries); the last one must be this user's own. Anything else
// is refused with a text that names the directory and why.
[[nodiscard]] Result<OpenDirectory> open_private_directory(const std::string& base, const std::string& below);

// The same for a directory that others may share, such as /tmp: the last one may
// also be root's and sticky, where nobody else can move or remove our entries.
[[nodiscard]] Result<OpenDirectory> open_shared_directory(const std::string& base);

// Removes the entry `name` of the directory `parent` and, if it is a directory,
// everything under it; a symlink is removed itself, never followed. What cannot
// be removed stays.
void remove_tree_at(int parent, const std::string& name);

// Creates a new directory "<prefix><random>" in `parent` with the mode and
// returns its name; it never reuses an existing entry.
[[nodiscard]] Result<std::string> make_unique_directory_at(int parent, const std::string& prefix, mode_t mode);

}  // namespace korvex::appimage
