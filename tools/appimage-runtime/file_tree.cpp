/*
 * Opens, creates and removes directories through descriptors, so that checks hold for the
 * directory actually opened. open_checked_directory resolves the base once, then walks from the
 * root, creating, opening and vetting one component before it moves to the next. The two public
 * open functions differ in how strict they are about the last component. Removal descends with the
 * same open flags and passes over what it cannot remove.
 */
#include "file_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvex::appimage {

namespace {

// With O_NOFOLLOW a final symlink makes the open fail instead of leading elsewhere.
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The longest existing part of `path` with symlinks resolved, followed by the
// rest as given ("" when not even "/" resolves).
std::string resolve_existing_part(const std::string& path) {
  std::string head = path;
  std::string tail;
  for (;;) {
    char resolved[PATH_MAX];
    // For /home/u/new/dir with only /home/u present, two rounds move dir and then new into the
    // tail, and the path is put together again. A dangling link also lands in the tail, where the
    // later walk refuses it.
    if (::realpath(head.c_str(), resolved) != nullptr) {
      std::string result = resolved;
      if (!tail.empty()) result += (result == "/" ? "" : "/") + tail;
      return result;
    }
    const auto slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") return {};
    const std::string last = head.substr(slash + 1);
    if (!last.empty()) tail = tail.empty() ? last : last + "/" + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

// Why a directory on the way cannot be trusted, or "" when it can: it must
// belong to root or this user and be writable by nobody else, unless it is
// sticky (others cannot move or remove what is ours in it). `own` asks more: the
// directory is this user's own and nobody else's to write.
std::string untrusted_reason(const struct stat& status, bool own, const std::string& path) {
  const uid_t user = ::geteuid();
  // With own set, a directory of root's is refused too, unless the user is root.
  if (status.st_uid != user && (own || status.st_uid != 0)) return path + " belongs to another user";
  // A root-owned directory of mode 1777 passes as a step on the way but not as a private last one.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (own || (status.st_mode & S_ISVTX) == 0)) {
    return path + " can be written by other users";
  }
  return {};
}

void remove_tree_below(int directory, int depth) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and directory
  // stays usable for the removals.
  const int listing_fd = ::dup(directory);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  // Names are gathered before anything is removed, so deletions cannot disturb the reading, and
  // the stream is closed before the recursion.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const auto& name : names) {
    // Without AT_REMOVEDIR this removes a file or the symlink itself and fails for a directory.
    if (::unlinkat(directory, name.c_str(), 0) == 0) continue;
    // A directory: emptied through its own descriptor, then removed. The
    // depth bound keeps a hostile tree from exhausting the stack.
    if (depth >= 4096) continue;
    const UniqueFd child(::openat(directory, name.c_str(), directory_flags));
    if (!child.valid()) continue;
    remove_tree_below(child.get(), depth + 1);
    ::unlinkat(directory, name.c_str(), AT_REMOVEDIR);
  }
}

Result<OpenDirectory> open_checked_directory(const std::string& base, const std::string& below, bool own_last) {
  if (!base.starts_with('/')) return make_error(base + " is not an absolute path");
  std::string resolved = resolve_existing_part(base);
  if (resolved.empty()) return make_error("cannot resolve " + base);
  if (!below.empty()) resolved += (resolved == "/" ? "" : "/") + below;

  UniqueFd current(::open("/", directory_flags));
  if (!current.valid()) return make_error(system_error("cannot open /"));
  std::vector<std::string> parts;
  for (std::size_t at = 1; at < resolved.size();) {
    const auto slash = resolved.find('/', at);
    const std::string part = resolved.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    // realpath has dealt with ".." in the existing part, so it can only come from the unresolved
    // tail or from below.
    if (part == "..") return make_error(resolved + " leads out through \"..\"");
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }

  std::string walked;
  struct stat status{};
  if (::fstat(current.get(), &status) != 0) return make_error(system_error("cannot inspect /"));
  if (std::string reason = untrusted_reason(status, own_last && parts.empty(), "/"); !reason.empty()) {
    return make_error(reason);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    walked += "/" + parts[i];
    // EEXIST settles nothing yet: the entry may be a file or a link, which the open that follows
    // refuses.
    if (::mkdirat(current.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error(system_error("cannot create " + walked));
    }
    UniqueFd next(::openat(current.get(), parts[i].c_str(), directory_flags));
    if (!next.valid()) {
      if (errno == ELOOP || errno == ENOTDIR) return make_error(walked + " is a symlink or not a directory");
      return make_error(system_error("cannot open " + walked));
    }
    // Inspecting the open descriptor ties the verdict to the very directory the next step starts
    // from.
    if (::fstat(next.get(), &status) != 0) return make_error(system_error("cannot inspect " + walked));
    if (std::string reason = untrusted_reason(status, own_last && i + 1 == parts.size(), walked); !reason.empty()) {
      return make_error(reason);
    }
    // The assignment closes the parent, so the walk holds one directory open between steps.
    current = std::move(next);
  }
  return OpenDirectory{std::move(current), walked.empty() ? "/" : walked};
}

}  // namespace

void UniqueFd::reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

Result<OpenDirectory> open_private_directory(const std::string& base, const std::string& below) {
  return open_checked_directory(base, below, true);
}

Result<OpenDirectory> open_shared_directory(const std::string& base) { return open_checked_directory(base, "", false); }

void remove_tree_at(int parent, const std::string& name) {
  if (::unlinkat(parent, name.c_str(), 0) == 0) return;
  const UniqueFd directory(::openat(parent, name.c_str(), directory_flags));
  if (!directory.valid()) return;
  remove_tree_below(directory.get(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

Result<std::string> make_unique_directory_at(int parent, const std::string& prefix, mode_t mode) {
  static constexpr char hex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      return make_error(system_error("cannot draw a random name"));
    }
    std::string name = prefix;
    for (const unsigned char byte : random) {
      name.push_back(hex[byte >> 4]);
      name.push_back(hex[byte & 0x0f]);
    }
    // mkdirat creates or fails in one step, so no separate check for a free name is needed. A
    // taken name leads to a new draw; other errors end the search.
    if (::mkdirat(parent, name.c_str(), mode) == 0) return name;
    if (errno != EEXIST) return make_error(system_error("cannot create a directory"));
  }
  return make_error("cannot find a free directory name");
}

}  // namespace korvex::appimage
