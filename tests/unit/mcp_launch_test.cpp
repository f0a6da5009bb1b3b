#include "core/mcp/mcp_launch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

TEST(McpLaunch, TheFlagCountsOnlyAsTheFirstArgumentExactly) {
  struct Case {
    std::vector<const char*> argv;
    bool launcher;
  };
  const Case cases[] = {
      {{"/usr/bin/korvexline-desktop", "--mcp-server"}, true},
      {{"/usr/bin/korvexline-desktop", "--mcp-server", "extra"}, true},
      {{"/usr/bin/korvexline-desktop"}, false},
      {{"/usr/bin/korvexline-desktop", "--automation", "--mcp-server"}, false},
      {{"/usr/bin/korvexline-desktop", "--mcp-server="}, false},
      {{"/usr/bin/korvexline-desktop", "--MCP-server"}, false},
      {{"--mcp-server"}, false},
  };
  for (const auto& c : cases) {
    auto argv = c.argv;
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    EXPECT_EQ(is_mcp_server_invocation(argc, argv.data()), c.launcher) << argc << " " << argv[argc - 1];
  }
}

TEST(McpLaunch, TheChildGetsExactlyOneValueOfTheKeyAndEverythingElseUnchanged) {
  struct Case {
    std::vector<const char*> environment;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {"KORVEX_KEY=kvx_new"}},
      {{"PATH=/usr/bin", "HOME=/home/u"}, {"PATH=/usr/bin", "HOME=/home/u", "KORVEX_KEY=kvx_new"}},
      // Whatever the assistant's environment carried under the name goes.
      {{"KORVEX_KEY=stale", "PATH=/usr/bin", "KORVEX_KEY=", "KORVEX_KEY"}, {"PATH=/usr/bin", "KORVEX_KEY=kvx_new"}},
      // Names that only begin or end like it stay.
      {{"KORVEX_KEYS=a", "KORVEX_KE=b", "MY_KORVEX_KEY=c", "korvex_key=d"},
       {"KORVEX_KEYS=a", "KORVEX_KE=b", "MY_KORVEX_KEY=c", "korvex_key=d", "KORVEX_KEY=kvx_new"}},
  };
  for (const auto& c : cases) {
    auto environment = c.environment;
    environment.push_back(nullptr);
    EXPECT_EQ(environment_with(environment.data(), "KORVEX_KEY", "kvx_new"), c.expected);
  }
  EXPECT_EQ(environment_with(nullptr, "KORVEX_KEY", "k=v"), std::vector<std::string>{"KORVEX_KEY=k=v"});
}

}  // namespace
}  // namespace korvex
