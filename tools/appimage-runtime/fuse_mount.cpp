#include "fuse_mount.hpp"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "squashfs_c.hpp"

namespace korvex::appimage {

namespace {

constexpr const char* fusermount_places[] = {"/usr/bin/fusermount3", "/bin/fusermount3", "/usr/local/bin/fusermount3"};

std::string find_fusermount() {
  for (const char* place : fusermount_places) {
    if (::access(place, X_OK) == 0) return place;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/fusermount3";
    if (candidate.starts_with('/') && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

bool unmount_with_helper(const std::string& directory) {
  const std::string helper = find_fusermount();
  if (helper.empty()) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
    ::execl(helper.c_str(), "fusermount3", "-u", "-z", "--", directory.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Detaches the mount: files still open in it stay readable until they are closed.
void detach(const std::string& directory) {
  if (::umount2(directory.c_str(), MNT_DETACH) != 0) unmount_with_helper(directory);
  ::rmdir(directory.c_str());
}

// Waits, in the server, until the runtime and the program it started are both
// gone, then detaches the mount; the server's loop ends once the last open file
// in it is closed. The runtime holds the write end of `lifeline`; the program
// writes its process id there before it starts and closes its copy on exec.
// End of file thus means that the runtime has ended, however it ended.
void watch_owners(int lifeline, std::string directory) {
  std::vector<pid_t> programs;
  for (;;) {
    pid_t pid = 0;
    const ssize_t got = ::read(lifeline, &pid, sizeof pid);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof pid)) break;
    programs.push_back(pid);
  }
  for (const pid_t pid : programs) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process >= 0) {
      pollfd ended{process, POLLIN, 0};
      while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
      }
      ::close(process);
    } else if (errno != ESRCH) {
      // No process descriptors (a kernel before 5.3): asked every half second.
      while (::kill(pid, 0) == 0 || errno == EPERM) {
        const timespec pause{0, 500'000'000};
        ::nanosleep(&pause, nullptr);
      }
    }
  }
  detach(directory);
}

// The library's own operation sizes its buffer from the link's inode, which a
// crafted image sets to anything up to 4 GiB. No target the system can use is
// PATH_MAX bytes or longer, so such a link is refused before anything is
// allocated; an empty one is damage.
void read_link(fuse_req_t request, fuse_ino_t ino) {
  sqfs_ll_i link{};
  if (sqfs_ll_iget(request, &link, ino) != SQFS_OK) return;  // It has replied itself.
  if (!S_ISLNK(link.inode.base.mode)) {
    fuse_reply_err(request, EINVAL);
    return;
  }
  const std::size_t claimed = link.inode.xtra.symlink_size;
  if (claimed == 0 || claimed >= PATH_MAX) {
    fuse_reply_err(request, claimed == 0 ? EIO : ENAMETOOLONG);
    return;
  }
  char target[PATH_MAX];
  std::size_t size = sizeof target;
  if (sqfs_readlink(&link.ll->fs, &link.inode, target, &size) != SQFS_OK) {
    fuse_reply_err(request, EIO);
    return;
  }
  fuse_reply_readlink(request, target);
}

// The library's own operation copies each stored name of the wanted kind into
// a buffer the size of the asked name, whatever length the image gives it, and
// compares names without their prefix. Here a stored name is read only when
// its whole length equals the asked name's, and a value only when it fits the
// caller's buffer, which the kernel bounds.
void get_xattr(fuse_req_t request, fuse_ino_t ino, const char* name, std::size_t size) {
  sqfs_ll_i node{};
  if (sqfs_ll_iget(request, &node, ino) != SQFS_OK) return;  // It has replied itself.
  sqfs_xattr entry{};
  if (sqfs_xattr_open(&node.ll->fs, &node.inode, &entry) != SQFS_OK) {
    fuse_reply_err(request, EIO);
    return;
  }
  const std::string_view wanted(name);
  std::string stored;
  while (entry.remain > 0) {
    if (sqfs_xattr_read(&entry) != SQFS_OK) {
      fuse_reply_err(request, EIO);
      return;
    }
    if (sqfs_xattr_name_size(&entry) != wanted.size()) continue;
    stored.resize(wanted.size());
    if (sqfs_xattr_name(&entry, stored.data(), true) != SQFS_OK) {
      fuse_reply_err(request, EIO);
      return;
    }
    if (stored != wanted) continue;
    std::size_t value_size = 0;
    if (sqfs_xattr_value_size(&entry, &value_size) != SQFS_OK) {
      fuse_reply_err(request, EIO);
      return;
    }
    if (size == 0) {
      fuse_reply_xattr(request, value_size);
    } else if (value_size > size) {
      fuse_reply_err(request, ERANGE);
    } else {
      std::vector<char> value(value_size);
      if (sqfs_xattr_value(&entry, value.data()) != SQFS_OK) {
        fuse_reply_err(request, EIO);
      } else {
        fuse_reply_buf(request, value.data(), value.size());
      }
    }
    return;
  }
  fuse_reply_err(request, ENODATA);
}

// Reading far into a file makes the library build an index of its block list,
// sized from the file's size alone: a crafted size asks for terabytes. Every
// block has a 4-byte entry in the inode table, whose metadata blocks hold at
// most 8 KiB each behind a 2-byte header, so a file with more blocks than the
// table could list is damage and is not opened.
bool block_list_fits(sqfs* fs, sqfs_inode* inode) {
  const std::uint64_t start = fs->sb.inode_table_start;
  const std::uint64_t end = fs->sb.directory_table_start;
  if (end <= start) return false;
  const std::uint64_t most_blocks = (end - start) / 2 * (SQUASHFS_METADATA_SIZE / 4);
  return sqfs_blocklist_count(fs, inode) <= most_blocks;
}

void open_file(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
  sqfs_inode inode{};
  auto* ll = static_cast<sqfs_ll*>(fuse_req_userdata(request));
  if (sqfs_ll_inode(ll, &inode, ino) == SQFS_OK && S_ISREG(inode.base.mode) && !block_list_fits(&ll->fs, &inode)) {
    fuse_reply_err(request, EIO);
    return;
  }
  sqfs_ll_op_open(request, ino, info);
}

// Runs in the child: mounts, reports on `ready`, then serves until the mount goes.
[[noreturn]] void serve(int image, std::uint64_t offset, const std::string& directory, int ready, int lifeline) {
  // The server outlives Ctrl-C in the terminal: the parent decides when to unmount.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  // The libraries report their failures on stderr; the parent says what failed in one line.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
  }
  // Nothing else the parent had open is held on to: a server that outlives the
  // application must not keep its caller's pipes open. What it keeps moves to
  // 3, 4 and 5 (through numbers above them, so none overwrites another).
  const int kept[] = {ready, lifeline, image};
  int moved[3];
  for (int i = 0; i < 3; ++i) moved[i] = ::fcntl(kept[i], F_DUPFD_CLOEXEC, 10);
  for (int i = 0; i < 3; ++i) ::dup3(moved[i], 3 + i, O_CLOEXEC);
  ready = 3;
  lifeline = 4;
  image = 5;
  ::close_range(6, ~0U, 0);

  auto* ll = static_cast<sqfs_ll*>(std::calloc(1, sizeof(sqfs_ll)));
  if (ll == nullptr || sqfs_init(&ll->fs, image, static_cast<std::size_t>(offset)) != SQFS_OK || sqfs_ll_init(ll) != SQFS_OK) {
    (void)!::write(ready, "I", 1);
    ::_exit(1);
  }
  fuse_lowlevel_ops ops{};
  ops.lookup = sqfs_ll_op_lookup;
  ops.forget = sqfs_ll_op_forget;
  ops.getattr = sqfs_ll_op_getattr;
  ops.readlink = read_link;
  ops.open = open_file;
  ops.read = sqfs_ll_op_read;
  ops.release = sqfs_ll_op_release;
  ops.opendir = sqfs_ll_op_opendir;
  ops.readdir = sqfs_ll_op_readdir;
  ops.releasedir = sqfs_ll_op_releasedir;
  ops.statfs = stfs_ll_op_statfs;
  ops.getxattr = get_xattr;
  ops.listxattr = sqfs_ll_op_listxattr;
  ops.create = sqfs_ll_op_create;

  char program[] = "appimage";
  char option[] = "-o";
  char options[] = "ro,nodev,nosuid,subtype=appimage";
  char* argv[] = {program, option, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  sqfs_ll_chan channel{};
  if (sqfs_ll_mount(&channel, directory.c_str(), &args, &ops, sizeof ops, ll) != SQFS_OK) {
    (void)!::write(ready, "M", 1);
    ::_exit(1);
  }
  std::thread(watch_owners, lifeline, directory).detach();
  (void)!::write(ready, "R", 1);
  ::close(ready);
  // The loop ends when the mount is detached (by the runtime, or by the
  // watcher above) and nothing in it is open any more.
  fuse_session_loop(channel.session);
  fuse_session_destroy(channel.session);
  // The watcher's own removal may not have come yet: the loop ends as soon as
  // the mount goes, and the process with it.
  ::rmdir(directory.c_str());
  ::_exit(0);
}

}  // namespace

std::string fuse_unusable_reason() {
  const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device < 0) return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + ")";
  ::close(device);
  if (::geteuid() != 0 && find_fusermount().empty()) return "fusermount3 is not installed";
  return {};
}

Result<Mount> mount_image(int image, std::uint64_t offset) {
  const char* tmp = std::getenv("TMPDIR");
  std::string directory = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/.mount_XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) return make_error("cannot create a mount point: " + std::string(std::strerror(errno)));

  int ready[2];
  int lifeline[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ::rmdir(directory.c_str());
    return make_error("cannot create a pipe: " + std::string(std::strerror(errno)));
  }
  if (::pipe2(lifeline, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    ::rmdir(directory.c_str());
    return make_error("cannot create a pipe: " + std::string(std::strerror(errno)));
  }
  const pid_t server = ::fork();
  if (server < 0) {
    for (const int fd : {ready[0], ready[1], lifeline[0], lifeline[1]}) ::close(fd);
    ::rmdir(directory.c_str());
    return make_error("cannot start the mount: " + std::string(std::strerror(errno)));
  }
  if (server == 0) {
    ::close(ready[0]);
    ::close(lifeline[1]);
    serve(image, offset, directory, ready[1], lifeline[0]);
  }
  ::close(ready[1]);
  ::close(lifeline[0]);
  UniqueFd lifeline_end(lifeline[1]);
  char answer = 0;
  ssize_t got = 0;
  do {
    got = ::read(ready[0], &answer, 1);
  } while (got < 0 && errno == EINTR);
  ::close(ready[0]);
  if (got == 1 && answer == 'R') return Mount{directory, server, std::move(lifeline_end)};

  ::waitpid(server, nullptr, 0);
  ::rmdir(directory.c_str());
  if (answer == 'I') return make_error(unreadable_image_text);
  return make_error("the FUSE mount was refused");
}

void unmount_image(const Mount& mount) {
  detach(mount.directory);
  // The server ends as soon as no file is open any more; it is reaped when that is soon.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(mount.server, nullptr, WNOHANG) != 0) return;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace korvex::appimage
