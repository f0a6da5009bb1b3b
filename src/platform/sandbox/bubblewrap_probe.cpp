#include "platform/sandbox/bubblewrap_probe.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

extern char** environ;

namespace korvex {
namespace {

// Through the system call itself: Debian 12's C library declares the wrapper
// without C linkage.
int open_process_handle(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The namespaces and mounts of the engine's web-process sandbox, around the
// smallest command there is. The whole tree is bound read-only only so that
// `true` is found on any file-system layout.
constexpr const char* kProbeArguments[] = {
    "--die-with-parent", "--unshare-pid", "--unshare-net", "--unshare-uts", "--ro-bind", "/", "/",
    "--dev",             "/dev",          "--proc",        "/proc",         "--tmpfs",   "/tmp", "true"};

}  // namespace

BubblewrapProbe::BubblewrapProbe(const std::string& bwrap) : m_started_us(g_get_monotonic_time()) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // bubblewrap's complaints are no message for the user: the answer is its status.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Worker threads may block signals; the probe starts with none blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv{const_cast<char*>(bwrap.c_str())};
  for (const char* argument : kProbeArguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, bwrap.c_str(), &actions, &attributes, argv.data(), environ) == 0) {
    m_pid = pid;
    m_pidfd = FileDescriptor(open_process_handle(pid));
  } else {
    m_result = SandboxSupport::Unavailable;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

BubblewrapProbe::~BubblewrapProbe() { stop_and_reap(); }

SandboxSupport BubblewrapProbe::result(std::int64_t until_us) {
  while (!m_result) {
    int status = 0;
    const pid_t ended = waitpid(m_pid, &status, WNOHANG);
    if (ended == m_pid) {
      m_pid = -1;
      const bool built = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      m_result = built ? SandboxSupport::Available : SandboxSupport::Unavailable;
      break;
    }
    if (ended < 0 && errno != EINTR) {
      // Reaped by someone else: nothing says how it ended.
      m_pid = -1;
      m_result = SandboxSupport::Unavailable;
      break;
    }
    const std::int64_t now = g_get_monotonic_time();
    if (now >= until_us) {
      stop_and_reap();
      m_result = SandboxSupport::Unavailable;
      break;
    }
    const auto wait_ms = static_cast<int>(std::min<std::int64_t>((until_us - now) / 1000 + 1, 1000));
    if (m_pidfd) {
      pollfd exited{m_pidfd.get(), POLLIN, 0};
      (void)::poll(&exited, 1, wait_ms);
    } else {
      // A kernel without process handles: look again shortly.
      g_usleep(std::min(wait_ms, 2) * 1000);
    }
  }
  return *m_result;
}

void BubblewrapProbe::stop_and_reap() {
  if (m_pid <= 0) return;
  // Through the handle where there is one: a number alone could have been reused.
  if (!m_pidfd || syscall(SYS_pidfd_send_signal, m_pidfd.get(), SIGKILL, nullptr, 0) != 0) ::kill(m_pid, SIGKILL);
  while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
}

}  // namespace korvex
