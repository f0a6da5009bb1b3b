// The program started as an AI assistant's MCP server, against a real
// gnome-keyring: every test case gets a private session bus and a fresh,
// unlocked keyring from with-keyring.sh. A stand-in npx first on PATH records
// how it was started and echoes its standard input to its standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "secret_store_fixtures.hpp"

extern char** environ;

namespace korvex {
namespace {

using testing::Attributes;
using testing::Keyring;
using testing::TempDir;

namespace fs = std::filesystem;

const Attributes kOwnAttributes = {{"service", "korvexline-desktop"},
                                   {"username", "korvex-key"},
                                   {"target", "default"},
                                   {"application", "korvexline-desktop"}};
// Quotes, a backslash and a dollar sign: handed on as bytes, never through a shell.
const std::string kKey = R"(kvx_live_launch"er\$key 42)";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder with the stand-in npx, which records its arguments (one a line)
// and then copies standard input to standard output until it ends.
struct StandIn {
  TempDir dir;
  fs::path bin = dir.path() / "bin";
  fs::path arguments = dir.path() / "arguments";

  StandIn() {
    fs::create_directory(bin);
    std::ofstream script(bin / "npx");
    // Not "exec cat": the process must stay the stand-in, for its arguments to be read.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << arguments.string() << "'\ncat\n";
    script.close();
    fs::permissions(bin / "npx", fs::perms::owner_all);
  }
  bool ran() const { return fs::exists(arguments); }
};

// The environment the assistant would give the program, with changes.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto name = text.substr(0, text.find('='));
    if (!changes.contains(name)) entries.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) entries.push_back(name + "=" + *value);
  // The sanitizer's leak report would be a second line on standard error.
  entries.push_back("ASAN_OPTIONS=detect_leaks=0");
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// The program in launcher mode with three pipes, as an MCP client starts it.
class Launched {
 public:
  explicit Launched(std::vector<std::string> environment) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv = {KORVEX_PROGRAM, "--mcp-server"};
    auto args = pointers(argv);
    auto env = pointers(environment);
    const int spawned = posix_spawn(&m_pid, KORVEX_PROGRAM, &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    m_stderr = err[0];
    if (spawned != 0) throw std::runtime_error("spawn");
  }
  ~Launched() {
    close_stdin();
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_stdout);
    ::close(m_stderr);
  }

  pid_t pid() const { return m_pid; }
  void write_stdin(std::string_view text) { ASSERT_EQ(::write(m_stdin, text.data(), text.size()), ssize_t(text.size())); }
  void close_stdin() {
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
  }

  // Standard output until `count` bytes came, the stream ended or 30 s passed.
  std::string read_stdout(std::size_t count) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{m_stdout, POLLIN, 0};
      if (::poll(&ready, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, std::size_t(n));
    }
    return text;
  }

  // Waits for the end; the exit status, with everything left on both streams.
  struct Ended {
    int status = -1;
    std::string out, err;
  };
  Ended wait() {
    close_stdin();
    Ended ended;
    ended.out = drain(m_stdout);
    ended.err = drain(m_stderr);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
  }

 private:
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
    return text;
  }

  pid_t m_pid = -1;
  int m_stdin = -1, m_stdout = -1, m_stderr = -1;
};

std::string proc_file(pid_t pid, const char* name) { return read_file(fs::path("/proc") / std::to_string(pid) / name); }

std::vector<std::string> split_nul(const std::string& block) {
  std::vector<std::string> parts;
  std::istringstream in(block);
  for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
  return parts;
}

TEST(McpLauncher, HandsTheStoredKeyToTheServerInItsEnvironmentOnly) {
  Keyring keyring;
  keyring.plant(kOwnAttributes, kKey);
  StandIn npx;
  // A value the assistant's own environment carried is replaced, not doubled.
  Launched launched(environment_with(
      {{"PATH", npx.bin.string() + ":" + std::getenv("PATH")}, {"KORVEX_KEY", "stale-from-the-assistant"}}));

  // The server is running once the first request comes back through it.
  const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n";
  launched.write_stdin(request);
  ASSERT_EQ(launched.read_stdout(request.size()), request);

  // The process the client started is now the server (the same process).
  const auto arguments = split_nul(proc_file(launched.pid(), "cmdline"));
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(fs::path(arguments[1]), npx.bin / "npx");
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 2, arguments.end()),
            (std::vector<std::string>{"-y", "korvexline-mcp"}));
  for (const auto& argument : arguments) EXPECT_EQ(argument.find("kvx_live"), std::string::npos) << argument;

  const auto environment = split_nul(proc_file(launched.pid(), "environ"));
  const auto keys = std::count_if(environment.begin(), environment.end(),
                                  [](const std::string& entry) { return entry.starts_with("KORVEX_KEY="); });
  EXPECT_EQ(keys, 1);
  EXPECT_NE(std::find(environment.begin(), environment.end(), "KORVEX_KEY=" + kKey), environment.end());

  // The key store's bus connection does not outlive the exec.
  for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(launched.pid()) / "fd")) {
    std::error_code ignored;
    EXPECT_FALSE(fs::read_symlink(fd.path(), ignored).string().starts_with("socket:")) << fd.path();
  }

  const std::string more = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n";
  launched.write_stdin(more);
  const auto ended = launched.wait();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, more);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(read_file(npx.arguments), "-y\nkorvexline-mcp\n");
}

using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

struct RefusedCase {
  const char* name;
  void (*prepare)(Keyring&);
  // The environment besides the stand-in; `empty` is an empty folder.
  EnvironmentChanges (*environment)(const StandIn& npx, const TempDir& empty);
  int status;
  std::string line_start;
};

void plant_key(Keyring& keyring) { keyring.plant(kOwnAttributes, kKey); }

EnvironmentChanges npx_on_path(const StandIn& npx, const TempDir&) {
  return {{"PATH", npx.bin.string() + ":" + std::getenv("PATH")}};
}

const std::string kPrefix = "korvexline-desktop --mcp-server: ";
const std::string kNoKey =
    kPrefix + "no Korvex key is stored; save one in KorvexLine Desktop's settings, then restart the assistant\n";
const std::string kUnreadable = kPrefix + "the Korvex key could not be read from the secret store (";

// Each case in a keyring of its own (one test per case, see with-keyring.sh).
const RefusedCase kRefused[] = {
    {"NothingStored", [](Keyring&) {}, npx_on_path, 1, kNoKey},
    {"AnEmptyKeyStored", [](Keyring& keyring) { keyring.plant(kOwnAttributes, ""); }, npx_on_path, 1, kNoKey},
    {"TheKeyringLocked",
     [](Keyring& keyring) {
       plant_key(keyring);
       keyring.lock_default_collection();
     },
     npx_on_path, 1, kUnreadable + "Couldn't access platform secure storage: "},
    {"NoSessionBus", plant_key,
     [](const StandIn& npx, const TempDir& empty) {
       auto changes = npx_on_path(npx, empty);
       changes["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
       changes["XDG_RUNTIME_DIR"] = empty.path().string();
       return changes;
     },
     1, kUnreadable + "Platform secure storage failure: no secret service provider or dbus session found)"},
    {"NoNpxOnPath", plant_key,
     [](const StandIn&, const TempDir& empty) -> EnvironmentChanges { return {{"PATH", empty.path().string()}}; },
     127, kPrefix + "npx could not be started (No such file or directory (os error 2)); install Node.js"},
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class McpLauncherRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(McpLauncherRefuses, SaysSoInOneLineAndStartsNothing) {
  const auto& c = GetParam();
  Keyring keyring;
  c.prepare(keyring);
  StandIn npx;
  TempDir empty;
  Launched launched(environment_with(c.environment(npx, empty)));
  const auto ended = launched.wait();
  EXPECT_EQ(ended.status, c.status);
  EXPECT_TRUE(ended.err.starts_with(c.line_start)) << ended.err;
  EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
  EXPECT_TRUE(ended.err.ends_with("\n"));
  EXPECT_EQ(ended.err.find("kvx_live"), std::string::npos);
  EXPECT_EQ(ended.out, "");
  EXPECT_FALSE(npx.ran());
}

INSTANTIATE_TEST_SUITE_P(Cases, McpLauncherRefuses, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvex
