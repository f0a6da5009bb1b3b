#include "fuse_mount.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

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

// Runs in the child: mounts, reports on `ready`, then serves until the mount goes.
[[noreturn]] void serve(const std::string& image, std::uint64_t offset, const std::string& directory, int ready) {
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
  // application must not keep its caller's pipes open.
  if (ready != 3) {
    ::dup2(ready, 3);
    ready = 3;
  }
  ::close_range(4, ~0U, 0);

  sqfs_ll* ll = sqfs_ll_open(image.c_str(), static_cast<std::size_t>(offset));
  if (ll == nullptr) {
    (void)!::write(ready, "I", 1);
    ::_exit(1);
  }
  fuse_lowlevel_ops ops{};
  ops.lookup = sqfs_ll_op_lookup;
  ops.forget = sqfs_ll_op_forget;
  ops.getattr = sqfs_ll_op_getattr;
  ops.readlink = sqfs_ll_op_readlink;
  ops.open = sqfs_ll_op_open;
  ops.read = sqfs_ll_op_read;
  ops.release = sqfs_ll_op_release;
  ops.opendir = sqfs_ll_op_opendir;
  ops.readdir = sqfs_ll_op_readdir;
  ops.releasedir = sqfs_ll_op_releasedir;
  ops.statfs = stfs_ll_op_statfs;
  ops.getxattr = sqfs_ll_op_getxattr;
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
  (void)!::write(ready, "R", 1);
  ::close(ready);
  // The loop ends when the parent unmounts (the device then reports no more requests).
  fuse_session_loop(channel.session);
  fuse_session_destroy(channel.session);
  ::_exit(0);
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

}  // namespace

std::string fuse_unusable_reason() {
  const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device < 0) return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + ")";
  ::close(device);
  if (::geteuid() != 0 && find_fusermount().empty()) return "fusermount3 is not installed";
  return {};
}

Result<Mount> mount_image(const std::string& image, std::uint64_t offset) {
  const char* tmp = std::getenv("TMPDIR");
  std::string directory = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/.mount_XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) return make_error("cannot create a mount point: " + std::string(std::strerror(errno)));

  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ::rmdir(directory.c_str());
    return make_error("cannot create a pipe: " + std::string(std::strerror(errno)));
  }
  const pid_t server = ::fork();
  if (server < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    ::rmdir(directory.c_str());
    return make_error("cannot start the mount: " + std::string(std::strerror(errno)));
  }
  if (server == 0) {
    ::close(ready[0]);
    serve(image, offset, directory, ready[1]);
  }
  ::close(ready[1]);
  char answer = 0;
  ssize_t got = 0;
  do {
    got = ::read(ready[0], &answer, 1);
  } while (got < 0 && errno == EINTR);
  ::close(ready[0]);
  if (got == 1 && answer == 'R') return Mount{directory, server};

  ::waitpid(server, nullptr, 0);
  ::rmdir(directory.c_str());
  if (answer == 'I') return make_error(unreadable_image_text);
  return make_error("the FUSE mount was refused");
}

void unmount_image(const Mount& mount) {
  if (::umount2(mount.directory.c_str(), MNT_DETACH) != 0) unmount_with_helper(mount.directory);
  ::rmdir(mount.directory.c_str());
  // The server ends as soon as no file is open any more; it is reaped when that is soon.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(mount.server, nullptr, WNOHANG) != 0) return;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace korvex::appimage
