/*
 * Starts AppRun in a child process and turns its end into an exit status. Signal handlers go in
 * before the fork; the child restores the defaults, announces its process id, sets the variables
 * and execs, while the parent stores the child's id in app_pid and waits. That variable is all the
 * handler shares with the rest.
 */
#include "app_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvex::appimage {

namespace {

volatile sig_atomic_t app_pid = 0;

void pass_on(int signal_number) {
  // Zero means no child; kill with 0 would signal the runtime's whole process group.
  if (app_pid > 0) ::kill(app_pid, signal_number);
}

constexpr int passed_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

int run_app(const LaunchEnvironment& environment, const std::vector<std::string>& args) {
  const std::string app_run = environment.appdir + "/AppRun";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(app_run.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  struct sigaction forward{};
  forward.sa_handler = pass_on;
  sigemptyset(&forward.sa_mask);
  forward.sa_flags = SA_RESTART;
  for (const int signal_number : passed_signals) ::sigaction(signal_number, &forward, nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "appimage: cannot start AppRun: %s\n", std::strerror(errno));
    return 127;
  }
  if (pid == 0) {
    // Until execv the child still has the parent's handler, which would drop a signal because
    // app_pid is 0 here.
    for (const int signal_number : passed_signals) ::signal(signal_number, SIG_DFL);
    if (environment.announce_to >= 0) {
      // A server that is gone must not stop the start: SIGPIPE is held off for
      // the write, and what it was is what AppRun gets.
      const pid_t self = ::getpid();
      const auto previous = ::signal(SIGPIPE, SIG_IGN);
      (void)!::write(environment.announce_to, &self, sizeof self);
      ::signal(SIGPIPE, previous);
    }
    // Clears close-on-exec so that the descriptor survives execv.
    if (environment.inherited >= 0) ::fcntl(environment.inherited, F_SETFD, 0);
    ::setenv("APPIMAGE", environment.appimage.c_str(), 1);
    ::setenv("APPDIR", environment.appdir.c_str(), 1);
    ::setenv("ARGV0", environment.argv0.c_str(), 1);
    ::setenv("OWD", environment.owd.c_str(), 1);
    ::execv(app_run.c_str(), argv.data());
    std::fprintf(stderr, "appimage: cannot run %s: %s\n", app_run.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  app_pid = pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  // Once reaped, the id can be given to another process, which must not receive passed-on signals.
  app_pid = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGTERM, number 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace korvex::appimage
