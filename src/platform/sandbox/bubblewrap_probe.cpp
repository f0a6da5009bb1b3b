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
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "core/base/os_error.hpp"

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

// Enough for bubblewrap's one-line complaints.
constexpr std::size_t kComplaintBytes = 512;

// The first line of `text`, with what a terminal would act on left out:
// control characters, and the C1 controls as UTF-8 writes them.
std::string first_line(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  std::string line;
  for (std::size_t i = 0; i < first.size(); ++i) {
    const auto byte = static_cast<unsigned char>(first[i]);
    const auto next = i + 1 < first.size() ? static_cast<unsigned char>(first[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      ++i;
      continue;
    }
    if (byte >= 0x20 && byte != 0x7F) line += first[i];
  }
  return line;
}

}  // namespace

BubblewrapProbe::BubblewrapProbe(const std::string& bwrap)
    : m_program(bwrap), m_started_us(g_get_monotonic_time()) {
  // bubblewrap's complaints are kept to say why the page runs unsandboxed;
  // its other streams go nowhere.
  int complaints[2] = {-1, -1};
  if (pipe2(complaints, O_CLOEXEC) != 0) {
    fail(bwrap + " could not be started: " + os_error_text(errno));
    return;
  }
  m_complaints = FileDescriptor(complaints[0]);
  const FileDescriptor complaints_out(complaints[1]);
  // Only this end: bubblewrap writes as to any pipe.
  (void)fcntl(m_complaints.get(), F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, complaints_out.get(), STDERR_FILENO);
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
  if (const int error = posix_spawn(&pid, bwrap.c_str(), &actions, &attributes, argv.data(), environ); error == 0) {
    m_pid = pid;
    m_pidfd = FileDescriptor(open_process_handle(pid));
  } else {
    fail(bwrap + " could not be started: " + os_error_text(error));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

BubblewrapProbe::~BubblewrapProbe() { stop_and_reap(); }

void BubblewrapProbe::fail(std::string how) {
  m_result = SandboxSupport::Unavailable;
  m_reason = std::move(how);
  m_complaints = FileDescriptor();
}

// Keeps the start of what bubblewrap writes, and reads the rest away so that
// it never waits on a full pipe.
void BubblewrapProbe::read_complaint() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = m_complaints ? ::read(m_complaints.get(), buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) m_complaints = FileDescriptor();  // its end: nothing more to wait for there
    if (n <= 0) return;
    if (m_complaint.size() < kComplaintBytes)
      m_complaint.append(buffer, std::min(static_cast<std::size_t>(n), kComplaintBytes - m_complaint.size()));
  }
}

SandboxSupport BubblewrapProbe::result(std::int64_t until_us) {
  while (!m_result) {
    read_complaint();
    int status = 0;
    const pid_t ended = waitpid(m_pid, &status, WNOHANG);
    if (ended == m_pid) {
      m_pid = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        m_result = SandboxSupport::Available;
        m_complaints = FileDescriptor();
        break;
      }
      read_complaint();
      std::string how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                            : "exit status " + std::to_string(WEXITSTATUS(status));
      if (const auto line = first_line(m_complaint); !line.empty()) how += ": " + line;
      fail(m_program + " could not build a sandbox (" + how + ")");
      break;
    }
    if (ended < 0 && errno != EINTR) {
      // Reaped by someone else: nothing says how it ended.
      m_pid = -1;
      fail(m_program + " ended unseen");
      break;
    }
    const std::int64_t now = g_get_monotonic_time();
    if (now >= until_us) {
      stop_and_reap();
      fail(m_program + " did not finish its check in time");
      break;
    }
    const auto wait_ms = static_cast<int>(std::min<std::int64_t>((until_us - now) / 1000 + 1, 1000));
    if (m_pidfd) {
      std::array<pollfd, 2> fds{{{m_pidfd.get(), POLLIN, 0}, {m_complaints.get(), POLLIN, 0}}};
      (void)::poll(fds.data(), m_complaints ? 2 : 1, wait_ms);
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
