/*
 * Checks which directory is chosen for the configuration: an absolute XDG_CONFIG_HOME, else
 * .config under HOME, else .config under the home in the user database. The first test sets the
 * real environment and compares with /etc/passwd, read by its own small parser. The second passes
 * the sources in directly, since a machine with no home at all is hard to arrange.
 */
#include "platform/claude/claude_config_location.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/scoped_env.hpp"

namespace korvex {
namespace {

using testing_support::ScopedEnv;

// This user's home as /etc/passwd lists it, read without the C library's lookup.
std::optional<std::string> home_in_passwd_file() {
  std::ifstream passwd("/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    // In a passwd line field 2 is the user id and field 5 the home directory, counted from 0.
    if (fields.size() >= 6 && fields[2] == std::to_string(getuid())) return fields[5];
  }
  return std::nullopt;
}

TEST(ClaudeConfigLocation, FollowsTheEnvironmentThenTheUserDatabase) {
  const auto passwd_home = home_in_passwd_file();
  // Users who come from a directory service have no line in this file, so there is nothing to
  // compare with.
  if (!passwd_home || passwd_home->empty()) GTEST_SKIP() << "this user has no home in /etc/passwd";
  struct Case {
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
    std::string directory;
  };
  // A relative or empty XDG_CONFIG_HOME is passed over, and an empty HOME counts as unset. A path
  // taken from XDG_CONFIG_HOME is kept as written, even with its trailing slash.
  const Case cases[] = {
      {"/tmp/cfg", "/home/u", "/tmp/cfg"},
      {"/tmp/cfg/", std::nullopt, "/tmp/cfg/"},
      {"cfg", "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {std::nullopt, "/home/u", "/home/u/.config"},
      {std::nullopt, std::nullopt, *passwd_home + "/.config"},
      {"cfg", "", *passwd_home + "/.config"},
  };
  for (const auto& c : cases) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    const ScopedEnv home("HOME", c.home);
    const auto found = find_config_directory();
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found.value(), c.directory)
        << c.xdg_config_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
  }
}

TEST(ClaudeConfigLocation, FailsWithoutAnyHomeDirectory) {
  // The two ways a lookup can fail to help: no answer, and an answer with an empty path.
  const auto nothing = [] { return std::optional<std::string>(); };
  const auto empty = [] { return std::optional<std::string>(""); };
  for (const ConfigDirectorySources& sources :
       {ConfigDirectorySources{std::nullopt, std::nullopt, nothing},
        ConfigDirectorySources{"relative", "", empty}}) {
    const auto found = choose_config_directory(sources);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message, "could not find the config directory");
  }
}

}  // namespace
}  // namespace korvex
