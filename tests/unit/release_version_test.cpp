#include "core/update/release_version.hpp"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(ReleaseVersion, SignedVersionMustBeTheOfferedOne) {
  const struct {
    const char* comment;
    const char* offered;
    const char* error;  // empty: accepted
  } cases[] = {
      // The release script's form.
      {"korvexline-desktop 0.1.5", "0.1.5", ""},
      {"korvexline-desktop v0.1.5", "0.1.5", ""},
      {"korvexline-desktop 1.0.0-rc.1+build.7", "1.0.0-rc.1+build.7", ""},
      {"korvexline-desktop 0.1.4", "0.1.5", "The package is signed as version 0.1.4 but offered as version 0.1.5"},
      {"korvexline-desktop 0.1.5", "0.1.4", "The package is signed as version 0.1.5 but offered as version 0.1.4"},
      {"korvexline-desktop 0.1.5-beta", "0.1.5", "The package is signed as version 0.1.5-beta but offered as version 0.1.5"},
      {"korvexline-desktop 0.1.5+b1", "0.1.5+b2", "The package is signed as version 0.1.5+b1 but offered as version 0.1.5+b2"},
      {"korvexline-desktop 0.1.5", "0.1.5+b2", "The package is signed as version 0.1.5 but offered as version 0.1.5+b2"},
      {"korvexline-desktop not-a-version", "0.1.5", "The package is signed as version not-a-version but offered as version 0.1.5"},
      // Any other form names no version of ours.
      {"timestamp:1765872000\tfile:korvexline.deb\thashed", "0.1.5", ""},
      {"e2e release", "0.1.5", ""},
      {"korvexline-desktop", "0.1.5", ""},
      {"korvexline-desktop ", "0.1.5", ""},
      {"korvexline-desktop 0.1.4 rebuilt", "0.1.5", ""},
      {"Korvexline-desktop 0.1.4", "0.1.5", ""},
      {" korvexline-desktop 0.1.4", "0.1.5", ""},
  };
  for (const auto& c : cases) {
    const auto offered = Semver::parse(c.offered);
    ASSERT_TRUE(offered) << c.offered;
    const auto checked = check_signed_version(c.comment, *offered);
    EXPECT_EQ(checked ? "" : checked.error().message, c.error) << c.comment << " / " << c.offered;
  }
}

}  // namespace
}  // namespace korvex
