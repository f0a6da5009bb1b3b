/*
 * Checks how a whole marker string maps to a package kind and how a kind maps back to its word.
 * Anything but the exact prefix followed by one of the three known stamps has to give unknown.
 */
#include "core/update/bundle_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

// Length matters as much as content: stamps have 8 characters, so DEB with 3 and DEB plus six
// underscores with 9 both miss.
TEST(BundleType, MarkerValuesMapToTheirTypes) {
  const std::string prefix(kBundleMarkerPrefix);
  const struct {
    std::string marker;
    BundleType expected;
  } cases[] = {
      {prefix + "DEB_____", BundleType::deb},
      {prefix + "RPM_____", BundleType::rpm},
      {prefix + "APPIMAGE", BundleType::appimage},
      {prefix + "UNSTAMPD", BundleType::unknown},
      {prefix + "DEB", BundleType::unknown},          // shortened stamp
      {prefix + "DEB______", BundleType::unknown},    // lengthened stamp
      {prefix + "deb_____", BundleType::unknown},     // case counts
      {"KORVEXLINE_BUNDLE_TYPX::DEB_____", BundleType::unknown},
      {"", BundleType::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_type_from_marker(c.marker), c.expected) << c.marker;
}

TEST(BundleType, AnUnstampedBuildIsUnknown) {
  // Reads the marker of the running test program, so this holds only while that program is left
  // unstamped.
  EXPECT_EQ(running_bundle_type(), BundleType::unknown);
  EXPECT_EQ(bundle_type_word(running_bundle_type()), "unknown");
  EXPECT_EQ(bundle_type_word(BundleType::appimage), "appimage");
}

}  // namespace
}  // namespace korvex
