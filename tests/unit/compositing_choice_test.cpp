#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/config/compositing_choice.hpp"
#include "platform/display/gl_facts.hpp"

namespace korvex {
namespace {

TEST(CompositingChoice, CompositesOnlyOnHardwareGlUnlessTheUserChose) {
  constexpr auto Never = CompositingPolicy::Never;
  constexpr auto Default = CompositingPolicy::EngineDefault;
  const struct {
    const char* libgl_always_software;  // null: unset
    const char* gallium_driver;
    const char* mesa_loader_driver_override;
    bool webkit_variable;
    bool render_node;
    CompositingPolicy expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, false, true, Default},
      {nullptr, nullptr, nullptr, false, false, Never},
      {"1", nullptr, nullptr, false, true, Never},
      {"TRUE", nullptr, nullptr, false, true, Never},
      {"yes", nullptr, nullptr, false, true, Never},
      {"y", nullptr, nullptr, false, true, Never},
      {"0", nullptr, nullptr, false, true, Default},
      {"false", nullptr, nullptr, false, true, Default},
      {"2", nullptr, nullptr, false, true, Default},
      {nullptr, "llvmpipe", nullptr, false, true, Never},
      {nullptr, "softpipe", nullptr, false, true, Never},
      {nullptr, "swr", nullptr, false, true, Never},
      {nullptr, "radeonsi", nullptr, false, true, Default},
      {nullptr, "zink", nullptr, false, true, Default},
      {nullptr, nullptr, "swrast", false, true, Never},
      {nullptr, nullptr, "kms_swrast", false, true, Never},
      {nullptr, nullptr, "iris", false, true, Default},
      // A WebKit variable the user set is his choice: the engine reads it, we add nothing.
      {nullptr, nullptr, nullptr, true, false, Default},
      {"1", nullptr, nullptr, true, true, Default},
  };
  const auto value = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
  for (const auto& c : cases) {
    GlFacts facts;
    facts.libgl_always_software = value(c.libgl_always_software);
    facts.gallium_driver = value(c.gallium_driver);
    facts.mesa_loader_driver_override = value(c.mesa_loader_driver_override);
    facts.engine_compositing_variable_set = c.webkit_variable;
    facts.render_node_openable = c.render_node;
    EXPECT_EQ(compositing_policy(facts), c.expected)
        << "LIBGL_ALWAYS_SOFTWARE=" << value(c.libgl_always_software).value_or("-")
        << " GALLIUM_DRIVER=" << value(c.gallium_driver).value_or("-")
        << " MESA_LOADER_DRIVER_OVERRIDE=" << value(c.mesa_loader_driver_override).value_or("-")
        << " webkit variable=" << c.webkit_variable << " render node=" << c.render_node;
  }
}

// A directory standing in for /dev/dri, removed at the end.
class DriDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-dri.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    ::chmod(m_dir.c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string path(const char* name) const { return (m_dir / name).string(); }
  // A character device with /dev/null's numbers: opens like a render node without a driver behind it.
  [[nodiscard]] bool make_node(const char* name, mode_t mode) {
    if (::mknod(path(name).c_str(), S_IFCHR | mode, ::makedev(1, 3)) != 0) return false;
    return ::chmod(path(name).c_str(), mode) == 0;
  }
  // Reads the facts as the unprivileged user "nobody", for whom permission bits bind.
  bool openable_as_nobody() const {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(3);
      ::_exit(read_gl_facts(m_dir.string()).render_node_openable ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the child could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  }

  std::filesystem::path m_dir;
};

TEST_F(DriDirectory, ARenderNodeCountsOnlyWhenItOpensForReadingAndWriting) {
  EXPECT_FALSE(read_gl_facts((m_dir / "missing").string()).render_node_openable);
  EXPECT_FALSE(read_gl_facts(m_dir.string()).render_node_openable) << "empty directory";

  // Not a device: neither a regular file nor a FIFO (which must not block the open) counts.
  ::close(::open(path("renderD128").c_str(), O_CREAT | O_WRONLY, 0666));
  ASSERT_EQ(::mkfifo(path("renderD129").c_str(), 0666), 0);
  EXPECT_FALSE(read_gl_facts(m_dir.string()).render_node_openable);

  if (::geteuid() != 0) GTEST_SKIP() << "device nodes and a switch to another user need root";
  ASSERT_TRUE(make_node("card0", 0666));  // a primary node is not a render node
  EXPECT_FALSE(read_gl_facts(m_dir.string()).render_node_openable);

  ASSERT_TRUE(make_node("renderD130", 0600));  // present, but only root may open it
  EXPECT_TRUE(read_gl_facts(m_dir.string()).render_node_openable) << "root opens it";
  EXPECT_FALSE(openable_as_nobody());

  ::chmod(path("renderD130").c_str(), 0666);
  EXPECT_TRUE(openable_as_nobody());
}

TEST(GlFacts, ReadsTheMesaAndWebKitVariables) {
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  ::setenv("MESA_LOADER_DRIVER_OVERRIDE", "kms_swrast", 1);
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  ::setenv("WEBKIT_FORCE_COMPOSITING_MODE", "1", 1);
  const auto facts = read_gl_facts("/nonexistent");
  EXPECT_EQ(facts.libgl_always_software, "1");
  EXPECT_EQ(facts.gallium_driver, "llvmpipe");
  EXPECT_EQ(facts.mesa_loader_driver_override, "kms_swrast");
  EXPECT_TRUE(facts.engine_compositing_variable_set);

  for (const char* name : {"LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE",
                           "WEBKIT_FORCE_COMPOSITING_MODE"})
    ::unsetenv(name);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  EXPECT_TRUE(read_gl_facts("/nonexistent").engine_compositing_variable_set);
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  const auto bare = read_gl_facts("/nonexistent");
  EXPECT_FALSE(bare.libgl_always_software || bare.gallium_driver || bare.mesa_loader_driver_override);
  EXPECT_FALSE(bare.engine_compositing_variable_set);
}

}  // namespace
}  // namespace korvex
