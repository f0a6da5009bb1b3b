#include "core/update/semver.hpp"

#include <gtest/gtest.h>

#include "core/config/app_config.hpp"
#include "core/update/minisign.hpp"

namespace korvex {
namespace {

TEST(Semver, ParsesValidAndRejectsInvalid) {
  const auto v = Semver::parse("1.20.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "build.5");
  EXPECT_EQ(v->to_string(), "1.20.3-rc.1+build.5");

  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "v1.2.3",
                          "1.2.3-a..b", "1.2.-3", "99999999999999999999.0.0"})
    EXPECT_FALSE(Semver::parse(bad)) << bad;
}

TEST(Semver, PrecedenceFollowsTheStandardOrder) {
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",      "1.0.0",
                           "1.0.1",        "1.2.0",         "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    const auto lower = *Semver::parse(ordered[i]);
    const auto higher = *Semver::parse(ordered[i + 1]);
    EXPECT_EQ(compare_precedence(lower, higher), std::strong_ordering::less) << ordered[i];
    EXPECT_EQ(compare_precedence(higher, lower), std::strong_ordering::greater) << ordered[i];
  }
  EXPECT_EQ(compare_precedence(*Semver::parse("1.0.0+a"), *Semver::parse("1.0.0+b")), std::strong_ordering::equal);
}

// What the updater and the page rely on in the compiled-in configuration: the
// version it compares is the one it shows, both come from the project's
// version, and the update key and addresses are ones the updater can use.
TEST(AppConfig, IsUsableByTheUpdater) {
  const auto& config = config::app_config();
  EXPECT_EQ(config.version_text, KORVEX_PROJECT_VERSION);
  EXPECT_EQ(config.version.to_string(), config.version_text);
  const auto& updater = config.plugins.at("updater");
  EXPECT_TRUE(parse_minisign_public_key(updater.at("pubkey").get<std::string>()).ok());
  ASSERT_FALSE(updater.at("endpoints").empty());
  for (const auto& endpoint : updater.at("endpoints")) EXPECT_TRUE(endpoint.get<std::string>().starts_with("https://"));
}

}  // namespace
}  // namespace korvex
