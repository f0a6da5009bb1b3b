#include "platform/assistants/assistant_configs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/as_nobody.hpp"
#include "support/scoped_env.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLauncher = "/opt/KorvexLine/korvexline-desktop";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, std::string_view text, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

using testing_support::ScopedEnv;

// A home folder of its own (with ~/.config as the configuration folder) and a
// PATH of one folder, removed with everything in them.
class AssistantConfigs : public testing::Test {
 protected:
  AssistantConfigs()
      : m_root(make_root()),
        m_home(m_root + "/home"),
        m_bin(m_root + "/bin"),
        m_home_variable("HOME", m_home),
        m_config_variable("XDG_CONFIG_HOME", m_home + "/.config"),
        m_path_variable("PATH", m_bin) {
    fs::create_directories(m_home);
    fs::create_directories(m_bin);
  }
  ~AssistantConfigs() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  static std::string make_root() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/assistants-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  void install_command(const std::string& name, mode_t mode = 0755) { write_file(m_bin + "/" + name, "#!/bin/sh\n", mode); }

  AssistantPresence presence_of(std::string_view id) {
    for (const AssistantStatus& status : list_assistants()) {
      if (status.id == id) return status.presence;
    }
    ADD_FAILURE() << "no row for " << id;
    return AssistantPresence::not_found;
  }

  const std::string m_root;
  const std::string m_home;
  const std::string m_bin;
  ScopedEnv m_home_variable;
  ScopedEnv m_config_variable;
  ScopedEnv m_path_variable;
};

TEST_F(AssistantConfigs, ListsEveryAssistantInOrderWithWhatIsFound) {
  fs::create_directories(m_home + "/.cursor");
  fs::create_directories(m_home + "/.config/zed");
  install_command("codex");
  install_command("gemini", 0644);                // not executable
  fs::create_directories(m_bin + "/claude");     // a folder, not a command
  write_file(m_home + "/.claude.json",  // left by a removed Claude Code, with our entry
             R"({"mcpServers": {"korvexline": {"command": "/x"}}})");

  const auto rows = list_assistants();
  std::vector<std::pair<std::string, AssistantPresence>> seen;
  for (const AssistantStatus& row : rows) {
    seen.emplace_back(row.id, row.presence);
    EXPECT_FALSE(row.problem) << row.id << ": " << *row.problem;
  }
  using enum AssistantPresence;
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, AssistantPresence>>{{"claude-code", added},
                                                                          {"cursor", not_added},
                                                                          {"vscode", not_found},
                                                                          {"windsurf", not_found},
                                                                          {"zed", not_added},
                                                                          {"gemini-cli", not_found},
                                                                          {"codex-cli", not_added}}));
  EXPECT_EQ(rows[2].name, "VS Code");

  const auto cursor_added = add_assistant_server("cursor", kLauncher);
  ASSERT_TRUE(cursor_added.ok()) << cursor_added.error().message;
  EXPECT_EQ(presence_of("cursor"), AssistantPresence::added);
  const auto removed = remove_assistant_server("claude-code");
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(presence_of("claude-code"), AssistantPresence::not_found);
  EXPECT_EQ(read_file(m_home + "/.claude.json"), R"({"mcpServers": {}})");
}

TEST_F(AssistantConfigs, AddAndRemoveKeepTheFileItsModeAndComments) {
  const std::string file = m_home + "/.config/zed/settings.json";
  const std::string before =
      "// Zed settings\n"
      "{\n"
      "  \"context_servers\": {},\n"
      "  \"vim_mode\": true, // always\n"
      "}\n";
  write_file(file, before, 0640);

  const auto added = add_assistant_server("zed", kLauncher);
  ASSERT_TRUE(added.ok()) << added.error().message;
  EXPECT_EQ(added.value(), "Added to " + file + " - restart Zed.");
  EXPECT_EQ(read_file(file),
            "// Zed settings\n"
            "{\n"
            "  \"context_servers\": {\n"
            "    \"korvexline\": {\n"
            "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
            "      \"args\": [\"--mcp-server\"]\n"
            "    }\n"
            "  },\n"
            "  \"vim_mode\": true, // always\n"
            "}\n");
  EXPECT_EQ(mode_of(file), 0640u);

  const auto removed = remove_assistant_server("zed");
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(removed.value(), "Removed from " + file + " - restart Zed.");
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(mode_of(file), 0640u);
  // Removing what is not there answers the same and writes nothing.
  const auto again = remove_assistant_server("zed");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), removed.value());
  EXPECT_EQ(fs::directory_iterator(m_home + "/.config/zed")->path().filename(), "settings.json");
}

TEST_F(AssistantConfigs, CreatesAMissingFileWithTheUsualPermissions) {
  install_command("codex");
  const mode_t old_mask = umask(022);
  const auto added = add_assistant_server("codex-cli", kLauncher);
  umask(old_mask);
  ASSERT_TRUE(added.ok()) << added.error().message;
  const std::string file = m_home + "/.codex/config.toml";
  EXPECT_EQ(read_file(file), "[mcp_servers.korvexline]\ncommand = \"/opt/KorvexLine/korvexline-desktop\"\nargs = [\"--mcp-server\"]\n");
  EXPECT_EQ(mode_of(file), 0644u);
}

TEST_F(AssistantConfigs, FollowsALinkThatStaysInTheHomeFolder) {
  fs::create_directories(m_home + "/.cursor");
  write_file(m_home + "/dotfiles/cursor-mcp.json", "{}\n");
  fs::create_symlink("../dotfiles/cursor-mcp.json", m_home + "/.cursor/mcp.json");
  ASSERT_TRUE(add_assistant_server("cursor", kLauncher).ok());
  EXPECT_TRUE(fs::is_symlink(m_home + "/.cursor/mcp.json"));
  EXPECT_NE(read_file(m_home + "/dotfiles/cursor-mcp.json").find("\"korvexline\""), std::string::npos);
}

TEST_F(AssistantConfigs, RefusesWhatCannotBeDone) {
  EXPECT_EQ(add_assistant_server("claude-desktop", kLauncher).error().message, "Unknown assistant: claude-desktop");
  EXPECT_EQ(add_assistant_server("cursor", kLauncher).error().message, "Cursor was not found on this computer.");
  EXPECT_FALSE(fs::exists(m_home + "/.cursor"));
  fs::create_directories(m_home + "/.cursor");
  EXPECT_FALSE(add_assistant_server("cursor", "korvexline-desktop").ok());
  EXPECT_FALSE(fs::exists(m_home + "/.cursor/mcp.json"));
}

// Files in the home folder that are not the user's settings: each is refused
// with a text naming it, quickly (a FIFO never blocks), and left as it was.
struct HostileCase {
  const char* name;
  std::function<void(const std::string& file, const std::string& outside)> make;
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& hostile) { return out << hostile.name; }

const HostileCase kHostile[] = {
    {"fifo", [](const std::string& file, const std::string&) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
     "is not a regular file"},
    {"device",
     [](const std::string& file, const std::string&) {
       if (mknod(file.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device here";
     },
     "is not a regular file"},
    {"link_out_of_home",
     [](const std::string& file, const std::string& outside) {
       write_file(outside, "{}");
       fs::create_symlink(outside, file);
     },
     "outside your home folder: it was left unchanged."},
    {"link_to_nothing",
     [](const std::string& file, const std::string& outside) { fs::create_symlink(outside + ".gone", file); },
     "is a link to a file that does not exist"},
    {"huge",
     [](const std::string& file, const std::string&) {
       write_file(file, "{}");
       fs::resize_file(file, 17 * 1024 * 1024);
     },
     "is larger than 16 MiB"},
    {"deeply_nested",
     [](const std::string& file, const std::string&) {
       write_file(file, "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}");
     },
     "was left unchanged: it nests too deeply."},
    {"not_json", [](const std::string& file, const std::string&) { write_file(file, "mcpServers = {}"); },
     "was left unchanged: it could not be read as JSON (line 1, column 1"},
};

class HostileFile : public AssistantConfigs, public testing::WithParamInterface<HostileCase> {};

struct Snapshot {
  std::string type;
  std::string content;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {"missing", ""};
  if (S_ISLNK(info.st_mode)) return {"link", fs::read_symlink(path).string()};
  if (!S_ISREG(info.st_mode)) return {std::to_string(info.st_mode & S_IFMT), ""};
  // The huge file's size says whether it changed; reading it all would only be slow.
  if (info.st_size > 1024 * 1024) return {"file", std::to_string(info.st_size)};
  return {"file", read_file(path)};
}

TEST_P(HostileFile, IsRefusedAndLeftAsItWas) {
  fs::create_directories(m_home + "/.gemini");
  const std::string file = m_home + "/.gemini/settings.json";
  const std::string outside = m_root + "/elsewhere/settings.json";
  GetParam().make(file, outside);
  if (testing::Test::IsSkipped()) return;
  const Snapshot before = snapshot(file);
  const Snapshot outside_before = snapshot(outside);

  for (const AssistantStatus& row : list_assistants()) {
    if (row.id != "gemini-cli") continue;
    ASSERT_TRUE(row.problem);
    EXPECT_NE(row.problem->find(file), std::string::npos) << *row.problem;
    EXPECT_NE(row.problem->find(GetParam().message), std::string::npos) << *row.problem;
  }
  const auto added = add_assistant_server("gemini-cli", kLauncher);
  ASSERT_FALSE(added.ok());
  EXPECT_NE(added.error().message.find(file), std::string::npos) << added.error().message;
  EXPECT_NE(added.error().message.find(GetParam().message), std::string::npos) << added.error().message;
  EXPECT_FALSE(remove_assistant_server("gemini-cli").ok());

  EXPECT_EQ(snapshot(file), before);
  EXPECT_EQ(snapshot(outside), outside_before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_home + "/.gemini")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Permission bits do not bind root: the case runs as "nobody", in a child
// started through setpriv when the tests run as root.
TEST_F(AssistantConfigs, FilesTheUserMayNotChangeAreRefusedUntouched) {
  if (geteuid() == 0) {
    // The fixture's PATH holds only its own commands; the child sets its own.
    return testing_support::expect_case_passes_as_nobody(
        "AssistantConfigs.FilesTheUserMayNotChangeAreRefusedUntouched", "PATH=/usr/bin:/bin TMPDIR=/tmp");
  }
  const std::string read_only = m_home + "/.cursor/mcp.json";
  const std::string before = "{\"mcpServers\": {}}";
  write_file(read_only, before, 0444);
  const auto added = add_assistant_server("cursor", kLauncher);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().message, read_only + ": Permission denied (os error 13)");
  EXPECT_EQ(read_file(read_only), before);
  EXPECT_EQ(mode_of(read_only), 0444u);

  const std::string unreadable = m_home + "/.gemini/settings.json";
  write_file(unreadable, "{}", 0200);
  for (const AssistantStatus& row : list_assistants()) {
    if (row.id == "gemini-cli") {
      EXPECT_EQ(row.problem, unreadable + ": Permission denied (os error 13)");
    }
  }

  // A folder the user may not write in: nothing can be created there.
  fs::create_directories(m_home + "/.codex");
  ASSERT_EQ(chmod((m_home + "/.codex").c_str(), 0555), 0);
  const auto created = add_assistant_server("codex-cli", kLauncher);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message, m_home + "/.codex/config.toml: Permission denied (os error 13)");
  EXPECT_TRUE(fs::is_empty(m_home + "/.codex"));
}

}  // namespace
}  // namespace korvex
