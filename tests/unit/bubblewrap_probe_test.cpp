#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <glib.h>

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sandbox/bubblewrap_probe.hpp"

namespace korvex {
namespace {

constexpr std::int64_t kGenerousUs = 20 * G_USEC_PER_SEC;

// A directory of stand-in programs, removed at the end.
class BubblewrapStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-bwrap.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string script(const char* name, const std::string& body) const {
    const auto path = (m_dir / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string path(const char* name) const { return (m_dir / name).string(); }

  std::filesystem::path m_dir;
};

TEST_F(BubblewrapStandIns, OnlyABubblewrapThatBuiltItsSandboxAndEndedWellCountsAndAFailureSaysWhy) {
  const auto refuses = script("refuses", "echo 'bwrap: No permissions to create new namespace' >&2; exit 1");
  const auto killed = script("killed", "kill -9 $$");
  // What a terminal would act on is left out of the reason; the lines after the first too.
  const auto escapes = script("escapes", "printf 'bwrap: \\033[31mred\\033[0m \\302\\2332J\\nsecond line\\n' >&2; exit 2");
  // More than a pipe holds, before it ends: it is read as it comes.
  const auto floods = script("floods", "head -c 200000 /dev/zero | tr '\\0' x >&2; exit 1");
  const struct {
    const char* name;
    std::string program;
    SandboxSupport expected;
    std::string reason;
  } cases[] = {
      {"bubblewrap as installed", kBubblewrapPath, SandboxSupport::Available, ""},
      {"refused, as without user namespaces", refuses, SandboxSupport::Unavailable,
       refuses + " could not build a sandbox (exit status 1: bwrap: No permissions to create new namespace)"},
      {"killed by a signal", killed, SandboxSupport::Unavailable,
       killed + " could not build a sandbox (killed by signal 9)"},
      {"control characters", escapes, SandboxSupport::Unavailable,
       escapes + " could not build a sandbox (exit status 2: bwrap: [31mred[0m 2J)"},
      {"a flood of complaints", floods, SandboxSupport::Unavailable,
       floods + " could not build a sandbox (exit status 1: " + std::string(512, 'x') + ")"},
      {"not there", path("missing"), SandboxSupport::Unavailable,
       path("missing") + " could not be started: No such file or directory (os error 2)"},
      {"not a program", script("not-executable", "exit 0") + "/", SandboxSupport::Unavailable,
       path("not-executable") + "/ could not be started: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    BubblewrapProbe probe(c.program);
    EXPECT_EQ(probe.result(), c.expected) << c.name;
    EXPECT_EQ(probe.reason(), c.reason) << c.name;
  }
}

TEST_F(BubblewrapStandIns, ASlowBubblewrapIsWaitedFor) {
  // A loaded machine: bubblewrap starts three seconds late, then builds its sandbox.
  BubblewrapProbe probe(script("slow", std::string("sleep 3; exec ") + kBubblewrapPath + " \"$@\""));
  EXPECT_EQ(probe.result(), SandboxSupport::Available);
  EXPECT_GE(g_get_monotonic_time() - probe.started_us(), 3 * G_USEC_PER_SEC);
  EXPECT_EQ(probe.reason(), "");
}

TEST_F(BubblewrapStandIns, AskForTheNamespacesAndMountsOfTheEnginesSandbox) {
  // The stand-in keeps its arguments, then builds the sandbox asked for.
  const auto kept = path("arguments");
  BubblewrapProbe probe(script("records", "printf '%s\\n' \"$@\" > " + kept + "; exec " + kBubblewrapPath + " \"$@\""));
  EXPECT_EQ(probe.result(probe.started_us() + kGenerousUs), SandboxSupport::Available);
  std::ifstream file(kept);
  const std::string arguments((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* wanted : {"--unshare-pid\n", "--unshare-net\n", "--unshare-uts\n", "--proc\n/proc\n", "--dev\n/dev\n"})
    EXPECT_NE(arguments.find(wanted), std::string::npos) << wanted << "in:\n" << arguments;
}

TEST_F(BubblewrapStandIns, AHangingBubblewrapIsKilledAtTheDeadlineAndCountsAsUnavailable) {
  const auto pid_file = path("pid");
  BubblewrapProbe probe(script("hangs", "echo $$ > " + pid_file + "; exec sleep 600"));
  const auto deadline = probe.started_us() + 300 * 1000;
  EXPECT_EQ(probe.result(deadline), SandboxSupport::Unavailable);
  EXPECT_GE(g_get_monotonic_time(), deadline) << "it waited for the deadline";
  EXPECT_EQ(probe.reason(), path("hangs") + " did not finish its check in time");
  // Asked again, the answer stays.
  EXPECT_EQ(probe.result(deadline), SandboxSupport::Unavailable);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1) << "the stand-in was killed and reaped";
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(BubblewrapStandIns, DestroyedUnaskedItLeavesNoProcessBehind) {
  const auto pid_file = path("pid");
  pid_t pid = 0;
  {
    BubblewrapProbe probe(script("hangs", "echo $$ > " + pid_file + "; exec sleep 600"));
    // Until the stand-in has written its whole number.
    for (int i = 0; i < 1000 && pid <= 0; ++i) {
      g_usleep(10 * 1000);
      std::string line;
      if (std::getline(std::ifstream(pid_file), line) && !line.empty()) pid = std::stoi(line);
    }
  }
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The probe as an unprivileged user inside a user namespace of the test,
// where the kernel allows `limit` further user namespaces: bubblewrap needs
// one to mount without privileges, as on a desktop. Returns the probe's answer,
// or nothing when the test could not set that up.
std::optional<SandboxSupport> probe_as_unprivileged_user(int limit) {
  int ready[2];
  int go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(10);
    char byte = 0;
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(11);
    // Root of the namespace for a moment: set its limit, then become an
    // ordinary user, which drops every capability.
    if (std::FILE* max = std::fopen("/proc/sys/user/max_user_namespaces", "w")) {
      std::fprintf(max, "%d\n", limit);
      if (std::fclose(max) != 0) ::_exit(12);
    } else {
      ::_exit(12);
    }
    if (::setresgid(1000, 1000, 1000) != 0 || ::setresuid(1000, 1000, 1000) != 0) ::_exit(13);
    BubblewrapProbe probe;
    ::_exit(probe.result(probe.started_us() + kGenerousUs) == SandboxSupport::Available ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  bool mapped = ::read(ready[0], &byte, 1) == 1;
  // Root outside maps root and one ordinary user into the namespace.
  const std::string proc = "/proc/" + std::to_string(child);
  mapped = mapped && (std::ofstream(proc + "/setgroups") << "deny").good();
  mapped = mapped && (std::ofstream(proc + "/uid_map") << "0 0 1\n1000 1000 1\n").good();
  mapped = mapped && (std::ofstream(proc + "/gid_map") << "0 0 1\n1000 1000 1\n").good();
  if (mapped) mapped = ::write(go[1], &byte, 1) == 1;
  ::close(go[1]);
  ::close(ready[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!mapped || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 0 ? SandboxSupport::Available : SandboxSupport::Unavailable;
}

TEST(BubblewrapProbe, FollowsWhetherTheKernelLetsAnOrdinaryUserMakeUserNamespaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "mapping users into a namespace of the test needs root";
  EXPECT_EQ(probe_as_unprivileged_user(1000), SandboxSupport::Available);
  EXPECT_EQ(probe_as_unprivileged_user(0), SandboxSupport::Unavailable);
}

}  // namespace
}  // namespace korvex
