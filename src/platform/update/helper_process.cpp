#include "platform/update/helper_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "core/base/os_error.hpp"
#include "platform/update/update_helper.hpp"

extern char** environ;

namespace korvex {
namespace {

// Process handles, through the system calls themselves: Debian 12's C
// library declares the wrappers without C linkage.
int open_process_handle(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int kill_through_handle(int pidfd) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

Error start_failure(const char* what) {
  return make_error(std::string("The update helper could not be started: ") + what + ": " + os_error_text(errno));
}

// A copy of `fd` numbered 10 or above, so that no source of the child's
// descriptor plan is one of its targets (0 to 4).
FileDescriptor high_copy(int fd) { return FileDescriptor(fcntl(fd, F_DUPFD_CLOEXEC, 10)); }

Result<FileDescriptor> request_file(const std::string& request) {
  FileDescriptor fd(memfd_create("korvexline-update-request", MFD_CLOEXEC));
  if (!fd) return start_failure("its request");
  for (std::size_t at = 0; at < request.size();) {
    const ssize_t n = ::write(fd.get(), request.data() + at, request.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return start_failure("its request");
    at += static_cast<std::size_t>(n);
  }
  if (lseek(fd.get(), 0, SEEK_SET) != 0) return start_failure("its request");
  return high_copy(fd.get());
}

class SpawnPlan {
 public:
  SpawnPlan() {
    posix_spawn_file_actions_init(&m_actions);
    posix_spawnattr_init(&m_attributes);
  }
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attributes);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
};

}  // namespace

Result<HelperProcess> HelperProcess::start(const std::string& program, const std::string& request,
                                           int package_fd) {
  const bool package = package_fd >= 0;
  auto input = request_file(request);
  if (!input) return input.error();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return start_failure("its answer pipe");
  FileDescriptor answers(ends[0]);
  FileDescriptor answers_out = high_copy(ends[1]);
  ::close(ends[1]);
  FileDescriptor nothing = high_copy(FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC)).get());
  FileDescriptor package_copy = package ? high_copy(package_fd) : FileDescriptor();
  if (!input.value() || !answers_out || !nothing || (package && !package_copy)) return start_failure("its descriptors");
  if (fcntl(answers.get(), F_SETFL, O_NONBLOCK) != 0) return start_failure("its answer pipe");

  // The helper gets its request, its answer pipe and, for a download, the
  // package, nothing else of this process: every other descriptor is closed
  // in it (a check's helper has no package, so its number is closed too).
  SpawnPlan plan;
  posix_spawn_file_actions_adddup2(&plan.m_actions, input.value().get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&plan.m_actions, nothing.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&plan.m_actions, answers_out.get(), kHelperAnswerFd);
  if (package) posix_spawn_file_actions_adddup2(&plan.m_actions, package_copy.get(), kHelperPackageFd);
  posix_spawn_file_actions_addclosefrom_np(&plan.m_actions, package ? kHelperPackageFd + 1 : kHelperPackageFd);
  // Worker threads may block signals; the helper starts with none blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&plan.m_attributes, &none);
  posix_spawnattr_setflags(&plan.m_attributes, POSIX_SPAWN_SETSIGMASK);

  const std::string parent = std::to_string(getpid());
  const std::string flag(kUpdateHelperFlag);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(flag.c_str()),
                        const_cast<char*>(parent.c_str()), nullptr};
  pid_t pid = -1;
  if (const int error = posix_spawn(&pid, program.c_str(), &plan.m_actions, &plan.m_attributes, argv, environ);
      error != 0) {
    errno = error;
    return start_failure(program.c_str());
  }
  FileDescriptor pidfd(open_process_handle(pid));
  HelperProcess helper(pid, std::move(answers), std::move(pidfd));
  if (!helper.m_pidfd) {
    helper.stop();
    return start_failure("its process handle");
  }
  return helper;
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_answers(std::move(other.m_answers)),
      m_pidfd(std::move(other.m_pidfd)),
      m_reader(std::move(other.m_reader)),
      m_reaped(std::exchange(other.m_reaped, true)),
      m_status(other.m_status) {}

HelperProcess::~HelperProcess() {
  if (m_pid > 0) stop();
}

bool HelperProcess::drain(std::vector<HelperMessage>& messages, bool& unreadable, int reads) {
  std::array<char, 64 * 1024> buffer{};
  for (; reads > 0; --reads) {
    const ssize_t n = ::read(m_answers.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    if (!m_reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), messages)) {
      unreadable = true;
      return false;
    }
  }
  return true;
}

HelperProcess::Wake HelperProcess::wait(std::int64_t until_us, GCancellable* cancellable,
                                        std::vector<HelperMessage>& messages) {
  GPollFD cancel{};
  const bool cancellable_fd = cancellable && g_cancellable_make_pollfd(cancellable, &cancel);
  struct Release {
    GCancellable* cancellable;
    bool active;
    ~Release() {
      if (active) g_cancellable_release_fd(cancellable);
    }
  } release{cancellable, cancellable_fd};

  for (;;) {
    if (g_cancellable_is_cancelled(cancellable)) return Wake::cancelled;
    const std::int64_t now = g_get_monotonic_time();
    if (now >= until_us) return Wake::deadline;
    std::array<pollfd, 3> fds{{{m_answers.get(), POLLIN, 0}, {m_pidfd.get(), POLLIN, 0}, {cancel.fd, POLLIN, 0}}};
    const auto wait_ms = static_cast<int>(std::min<std::int64_t>((until_us - now) / 1000 + 1, 60'000));
    const int ready = ::poll(fds.data(), cancellable_fd ? 3 : 2, wait_ms);
    if (ready < 0 && errno != EINTR) return Wake::ended;
    if (ready <= 0) continue;
    bool unreadable = false;
    const std::size_t before = messages.size();
    if (fds[0].revents) {
      // One piece at a time: a helper that floods the pipe is read no faster
      // than its messages are dealt with.
      const bool open = drain(messages, unreadable, 1);
      if (unreadable) return Wake::unreadable;
      if (!open) return Wake::ended;
    }
    // The helper is gone but something it left may hold the pipe open: what
    // the pipe holds (at most its capacity, which a few reads take) is all
    // that is read.
    if (fds[1].revents) {
      (void)drain(messages, unreadable, 16);
      return unreadable ? Wake::unreadable : Wake::ended;
    }
    if (messages.size() > before) return Wake::messages;
  }
}

void HelperProcess::finish(std::int64_t grace_us) {
  if (m_pid <= 0 || m_reaped) return;
  pollfd exited{m_pidfd.get(), POLLIN, 0};
  const std::int64_t until = g_get_monotonic_time() + grace_us;
  for (std::int64_t now = g_get_monotonic_time(); now < until; now = g_get_monotonic_time()) {
    const int ready = ::poll(&exited, 1, static_cast<int>((until - now) / 1000 + 1));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) break;
  }
  stop();
}

void HelperProcess::stop() {
  if (m_pid <= 0 || m_reaped) return;
  // Through the process handle, which can only name this helper even once
  // it has exited: its number could in principle be reused.
  if (!m_pidfd || kill_through_handle(m_pidfd.get()) != 0) ::kill(m_pid, SIGKILL);
  reap();
}

void HelperProcess::reap() {
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_status = status;
  m_reaped = true;
}

std::string HelperProcess::how_it_ended() const {
  if (WIFSIGNALED(m_status)) return "signal " + std::to_string(WTERMSIG(m_status));
  return "exit status " + std::to_string(WEXITSTATUS(m_status));
}

}  // namespace korvex
