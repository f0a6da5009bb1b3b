/*
 * Runs register_mcp_server against real files in a temporary directory and checks the answer, the
 * bytes, the permissions and the names left behind. The fixture points XDG_CONFIG_HOME at that
 * directory, which is how the code under test finds its file, so each test plants a file or an
 * obstacle first and then registers. Small guard classes change process-wide state such as the
 * umask or the file size limit and put it back at scope end. Most tests also list the directory,
 * because a forgotten temporary file would show up there.
 */
#include "platform/claude/claude_desktop_config.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "support/as_nobody.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so the sorted member names, the two-space indent and the missing newline
// at the end all count.
constexpr std::string_view kFirstDocument =
    "{\n"
    "  \"mcpServers\": {\n"
    "    \"korvexline\": {\n"
    "      \"args\": [\n"
    "        \"-y\",\n"
    "        \"korvexline-mcp\"\n"
    "      ],\n"
    "      \"command\": \"npx\",\n"
    "      \"env\": {\n"
    "        \"KORVEX_KEY\": \"kx_1\"\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}";

// A fresh directory under $TMPDIR, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    // An empty TMPDIR is treated like an unset one; otherwise the pattern would begin at the root
    // directory.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/claude-config-XXXXXX";
    // mkdtemp replaces the six X characters in the buffer it is given, so the pattern must be a
    // writable string and holds the real path only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  // A copy would remove the directory while the other object still uses it.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    // The overload with an error code does not report a failed removal by throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Points XDG_CONFIG_HOME at a test directory and puts the old value back.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::string& directory) {
    // The value is copied before setenv runs, since the pointer from getenv may no longer be valid
    // afterwards. No value means the variable was unset, which the destructor restores as unset
    // and not as empty.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old;
    setenv("XDG_CONFIG_HOME", directory.c_str(), 1);
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;
  ~ScopedConfigHome() {
    if (m_old) {
      setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  std::optional<std::string> m_old;
};

// umask can only be read by setting it: the call returns the previous mask, which is kept for the
// destructor. The mask belongs to the whole process.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
  ~ScopedUmask() { umask(m_old); }

 private:
  mode_t m_old;
};

// Makes writes past `bytes` fail with EFBIG instead of killing the process.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again.
    const rlimit limit{bytes, m_old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The default action of SIGXFSZ ends the process; with the signal ignored, write returns the
    // error instead.
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~ScopedFileSizeLimit() {
    // The limit goes back before the handler, so the default action is not in force while the low
    // limit still holds.
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_old_handler);
  }

 private:
  rlimit m_old{};
  void (*m_old_handler)(int) = SIG_DFL;
};

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Hidden files are listed too, which is what lets the tests see leftover temporary files whose
// names start with a dot.
std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // Drops the file type and keeps the permission bits with setuid, setgid and sticky.
  return info.st_mode & 07777;
}

// The order of the members matters: each path is built from the one before it, and the guard needs
// m_config. Destruction runs backwards, so the variable is restored before the tree is removed.
// Only the root directory exists when a test begins.
class ClaudeDesktopConfig : public testing::Test {
 protected:
  TemporaryDirectory m_root;
  std::string m_config = m_root.path() + "/config";
  ScopedConfigHome m_config_home{m_config};
  std::string m_claude = m_config + "/Claude";
  std::string m_file = m_claude + "/claude_desktop_config.json";

  void write_config(std::string_view bytes) {
    fs::create_directories(m_claude);
    write_file(m_file, bytes);
  }
};

TEST_F(ClaudeDesktopConfig, FirstRegistrationCreatesTheDirectoriesAndAPrivateFile) {
  // New directories get 0777 without 027, which is 0750. A file created with the usual 0666 would
  // end up as 0640, so the 0600 expected below has to be asked for by the code itself.
  const ScopedUmask mask(027);
  const auto answer = register_mcp_server("kx_1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer.value(), "Added to " + m_file + " - restart Claude Desktop.");
  EXPECT_EQ(read_file(m_file), kFirstDocument);
  EXPECT_EQ(mode_of(m_config), 0750u);
  EXPECT_EQ(mode_of(m_claude), 0750u);
  EXPECT_EQ(mode_of(m_file), 0600u);
  EXPECT_EQ(names_in(m_claude), std::set<std::string>{"claude_desktop_config.json"});
}

TEST_F(ClaudeDesktopConfig, KeepsTheUsersSettingsAndOwnerAndIsStableOnRepeat) {
  write_config(
      R"({"theme": "dark", "mcpServers": {"files": {"command": "fs-server", "args": ["/srv"]}},
                  "limits": {"big": 9007199254740993, "ratio": 0.1}})");
  // Giving a file to another user normally needs root, so the owner checks further down run only
  // when this call worked.
  const bool can_give_away = chown(m_file.c_str(), 4321, 4322) == 0;

  ASSERT_TRUE(register_mcp_server("kx_1").ok());
  const std::string first = read_file(m_file);
  const auto document = nlohmann::json::parse(first);
  EXPECT_EQ(document["theme"], "dark");
  EXPECT_EQ(document["mcpServers"]["files"]["args"][0], "/srv");
  EXPECT_EQ(document["mcpServers"]["korvexline"]["env"]["KORVEX_KEY"], "kx_1");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; read as one it would come back
  // ending in 992.
  EXPECT_EQ(document["limits"]["big"].get<std::uint64_t>(), 9007199254740993u);
  // The line break directly after 0.1 rules out extra digits as well as a comma.
  EXPECT_NE(first.find("\"ratio\": 0.1\n"), std::string::npos);

  // The second run reads what the first one wrote; sorting, numbers and our own entry must already
  // be in their final form.
  ASSERT_TRUE(register_mcp_server("kx_1").ok());
  EXPECT_EQ(read_file(m_file), first);
  if (can_give_away) {
    struct stat info {};
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
  EXPECT_EQ(names_in(m_claude), std::set<std::string>{"claude_desktop_config.json"});
}

// The file carries the key: whatever group and others could read before, they
// cannot once it is written; the owner's own bits stay as the user set them.
TEST_F(ClaudeDesktopConfig, AnExistingFileKeepsOnlyItsOwnersPermissionBits) {
  const struct {
    mode_t before, after;
  } cases[] = {
      {0644, 0600}, {0600, 0600}, {0640, 0600}, {0604, 0600}, {0666, 0600}, {0660, 0600}, {0700, 0700}, {0755, 0700},
  };
  for (const auto& c : cases) {
    write_config(R"({"theme": "dark"})");
    // Set on every round, because rewriting a file that exists keeps the mode left by the round
    // before.
    ASSERT_EQ(chmod(m_file.c_str(), c.before), 0);
    ASSERT_TRUE(register_mcp_server("kx_1").ok()) << std::oct << c.before;
    EXPECT_EQ(mode_of(m_file), c.after) << std::oct << c.before;
    EXPECT_EQ(nlohmann::json::parse(read_file(m_file))["theme"], "dark");
  }
}

TEST_F(ClaudeDesktopConfig, RefusedFilesAreLeftByteIdentical) {
  struct Case {
    std::string_view bytes;
    std::string text;
  };
  // A null mcpServers is refused too and not treated as missing. The last case holds Latin-1
  // bytes, which must not be replaced or dropped on the user's behalf.
  const Case cases[] = {
      {R"({"theme": "dark", "mcpServers": ["korvexline"]})", "mcpServers is not an object"},
      {R"({"mcpServers": "none"})", "mcpServers is not an object"},
      {R"({"mcpServers": null})", "mcpServers is not an object"},
      {R"([{"mcpServers": {}}])", m_file + " is not a JSON object"},
      {R"({"theme": "dark",})", m_file + " is not valid JSON"},
      {"{\"theme\": \"d\xe9j\xe0 vu\"}", m_file + " is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_config(c.bytes);
    const auto answer = register_mcp_server("kx_1");
    ASSERT_FALSE(answer.ok()) << c.bytes;
    EXPECT_EQ(answer.error().message, c.text);
    EXPECT_EQ(read_file(m_file), c.bytes);
    EXPECT_EQ(names_in(m_claude), std::set<std::string>{"claude_desktop_config.json"});
  }
}

TEST_F(ClaudeDesktopConfig, NothingIsCreatedWhenTheEditIsRefused) {
  // No file at all: only the key can make the edit fail before anything is created.
  const auto answer = register_mcp_server("kx\xff");
  ASSERT_FALSE(answer.ok());
  EXPECT_FALSE(fs::exists(m_config));
}

TEST_F(ClaudeDesktopConfig, FailedWritesLeaveTheOldFileWhole) {
  const std::string old_file = R"({"theme": "dark", "mcpServers": {}})";
  write_config(old_file);
  {
    // Enough for the old file, too little for the new one.
    const ScopedFileSizeLimit limit(old_file.size() + 8);
    const auto answer = register_mcp_server("kx_1");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "File too large (os error 27)");
  }
  EXPECT_EQ(read_file(m_file), old_file);
  EXPECT_EQ(names_in(m_claude), std::set<std::string>{"claude_desktop_config.json"});
}

TEST_F(ClaudeDesktopConfig, ReportsTheSystemsTextWhenThePathIsBlocked) {
  struct Case {
    std::string blocked;  // made a regular file, or a directory when it ends with "/"
    std::string text;
  };
  // A file where a directory should be gives error 20, at either level of the path; a directory in
  // the place of the file gives 21.
  const Case cases[] = {
      {m_claude, "Not a directory (os error 20)"},
      {m_config, "Not a directory (os error 20)"},
      {m_file + "/", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // Removes the obstacle of the previous case, which may be a file or a whole tree.
    fs::remove_all(m_config);
    if (c.blocked.ends_with('/')) {
      fs::create_directories(c.blocked);
    } else {
      fs::create_directories(fs::path(c.blocked).parent_path());
      write_file(c.blocked, "mine");
    }
    const auto answer = register_mcp_server("kx_1");
    ASSERT_FALSE(answer.ok()) << c.blocked;
    EXPECT_EQ(answer.error().message, c.text) << c.blocked;
    if (!c.blocked.ends_with('/')) {
      EXPECT_EQ(read_file(c.blocked), "mine");
    }
  }
  // The last case leaves an empty directory at m_file, so this check depends on the order of the
  // cases.
  EXPECT_TRUE(fs::is_empty(m_file));
}

TEST_F(ClaudeDesktopConfig, WritesThroughASymbolicLink) {
  const std::string real = m_root.path() + "/dotfiles/claude.json";
  fs::create_directories(m_root.path() + "/dotfiles");
  write_file(real, R"({"theme": "dark"})");
  fs::create_directories(m_claude);
  fs::create_symlink(real, m_file);

  ASSERT_TRUE(register_mcp_server("kx_1").ok());
  // Replacing the path by a rename would turn the link into a regular file and leave the user's
  // real file out of date.
  EXPECT_TRUE(fs::is_symlink(m_file));
  EXPECT_EQ(nlohmann::json::parse(read_file(real))["theme"], "dark");
  EXPECT_EQ(read_file(m_file), read_file(real));
  // Nothing may stay behind next to the real file either, not only next to the link.
  EXPECT_EQ(names_in(m_root.path() + "/dotfiles"), std::set<std::string>{"claude.json"});
}

TEST_F(ClaudeDesktopConfig, RefusesWhatIsNotARegularFileOrTooLargeWithoutReadingIt) {
  // A FIFO without a writer, or /dev/zero, would block or never end if read.
  struct Case {
    std::function<void()> plant;
    std::string text;
  };
  const Case cases[] = {
      {[&] { ASSERT_EQ(mkfifo(m_file.c_str(), 0600), 0); }, m_file + " is not a regular file"},
      {[&] { fs::create_symlink("/dev/zero", m_file); }, m_file + " is not a regular file"},
      {[&] {
         write_file(m_file, "{}");
         // 16777217 bytes, one more than the limit. The file grows without data being written.
         fs::resize_file(m_file, 16 * 1024 * 1024 + 1);  // sparse: costs no disk
       },
       m_file + " is larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    fs::remove_all(m_claude);
    fs::create_directories(m_claude);
    // An ASSERT inside plant leaves only the lambda, so the test goes on to register even when
    // planting failed.
    c.plant();
    const auto answer = register_mcp_server("kx_1");
    ASSERT_FALSE(answer.ok()) << c.text;
    EXPECT_EQ(answer.error().message, c.text);
    EXPECT_EQ(names_in(m_claude), std::set<std::string>{"claude_desktop_config.json"});
  }
  // The file of the last case is still in place at its full size, so the refusal did not truncate
  // it.
  EXPECT_EQ(fs::file_size(m_file), 16u * 1024 * 1024 + 1);
}

TEST_F(ClaudeDesktopConfig, RefusesANestingTooDeepAndLeavesTheFileByteIdentical) {
  // With the outer object this makes 100001 levels. A parser or destructor that calls itself once
  // per level could run out of stack, so the refusal has to come from counting levels first.
  constexpr std::size_t kLevels = 100000;
  const std::string nested =
      R"({"theme": "dark", "deep": )" + std::string(kLevels, '[') + std::string(kLevels, ']') + "}";
  write_config(nested);
  const auto answer = register_mcp_server("kx_1");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, m_file + " is nested more than 512 levels deep");
  EXPECT_EQ(read_file(m_file), nested);
  EXPECT_EQ(names_in(m_claude), std::set<std::string>{"claude_desktop_config.json"});
}

TEST_F(ClaudeDesktopConfig, RemovesStaleTemporaryFilesOfOursOnly) {
  write_config("{}");
  const std::string ours = m_claude + "/.claude_desktop_config.json.korvex-tmp-";
  const auto plant = [](const std::string& path, int age_seconds) {
    write_file(path, "kx_left_behind");
    // Sets access and modification time alike. An age of 3600 makes a file an hour old, while 0
    // looks like one still in use.
    const timespec times[2] = {{time(nullptr) - age_seconds, 0}, {time(nullptr) - age_seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  plant(ours + "a1B2c3", 3600);                                       // left by a killed process
  plant(ours + "d4E5f6", 0);                                          // another run, still writing
  plant(m_claude + "/.claude_desktop_config.json.tmp-a1B2c3", 3600);  // not ours
  plant(m_claude + "/.other.json.korvex-tmp-a1B2c3", 3600);           // beside another file
  ASSERT_TRUE(register_mcp_server("kx_1").ok());
  // Only the hour-old file with our own prefix is gone. The fresh one may belong to a process
  // still running, and the other two differ in their prefix or in the file they belong to.
  EXPECT_EQ(names_in(m_claude),
            (std::set<std::string>{"claude_desktop_config.json", ".claude_desktop_config.json.korvex-tmp-d4E5f6",
                                   ".claude_desktop_config.json.tmp-a1B2c3", ".other.json.korvex-tmp-a1B2c3"}));
}

// Permission bits do not bind root: the case runs as "nobody", in a child
// started through setpriv when the tests run as root.
TEST_F(ClaudeDesktopConfig, ReadOnlyFileIsRefusedAndLeftByteIdentical) {
  // The child selects the case by the name given here as text, so renaming the test means changing
  // that string as well.
  if (geteuid() == 0) {
    // Both TMPDIR and this executable must be reachable for "nobody".
    return testing_support::expect_case_passes_as_nobody(
        "ClaudeDesktopConfig.ReadOnlyFileIsRefusedAndLeftByteIdentical", "TMPDIR=/tmp");
  }
  const std::string old_file = R"({"theme": "dark"})";
  write_config(old_file);
  // The directory stays writable, and a rename over the file needs no more than that. The refusal
  // therefore has to come from looking at the file's own permission.
  ASSERT_EQ(chmod(m_file.c_str(), 0444), 0);
  const auto answer = register_mcp_server("kx_1");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "Permission denied (os error 13)");
  EXPECT_EQ(read_file(m_file), old_file);
  EXPECT_EQ(mode_of(m_file), 0444u);
  EXPECT_EQ(names_in(m_claude), std::set<std::string>{"claude_desktop_config.json"});
}

TEST(ClaudeDesktopConfigPath, ShowsBytesThatAreNotUtf8AsReplacementCharacters) {
  const TemporaryDirectory root;
  // 0xe9 alone is not valid UTF-8, yet Linux allows it in a file name. Only the answer shows
  // U+FFFD in its place; the file must be found under the raw byte, as the last check confirms.
  const std::string config = root.path() + "/caf\xe9";
  const ScopedConfigHome config_home(config);
  const auto answer = register_mcp_server("kx_1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer.value(),
            "Added to " + root.path() +
                "/caf\xEF\xBF\xBD/Claude/claude_desktop_config.json - restart Claude Desktop.");
  EXPECT_EQ(read_file(config + "/Claude/claude_desktop_config.json"), kFirstDocument);
}

}  // namespace
}  // namespace korvex
