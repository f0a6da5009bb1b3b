/*
 * Checks the step that writes a package kind into a program image and the reader that gets it
 * back. A word such as "deb" becomes a stamp through bundle_stamp_for, stamp_bundle_type puts that
 * stamp into the image in place, and stamped_bundle_type reads the kind from the result. The
 * images are short strings built around a marker, so no real executable is needed.
 */
#include "bundle_stamp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

const std::string kPrefix(kBundleMarkerPrefix);
const std::string kUnstamped = kPrefix + std::string(kBundleStampUnstamped);

// The literal is split after \x7f because a hex escape swallows every hex digit that follows, and
// the E of ELF is one. The explicit length 10 keeps both NULs, so a search has to run past them to
// reach the marker.
std::string image_with(const std::string& middle) { return std::string("\x7f" "ELF\0\0junk", 10) + middle + "tail\0"; }

TEST(BundleStamp, RewritesOnlyTheSlotOfTheOneMarker) {
  const struct {
    const char* word;
    BundleType type;
  } cases[] = {{"deb", BundleType::deb}, {"rpm", BundleType::rpm}, {"appimage", BundleType::appimage}};
  for (const auto& c : cases) {
    // The bare prefix elsewhere in the image (as the reader's own constant) must stay as it is.
    std::string image = image_with(kPrefix + "xx" + kUnstamped + "yy");
    // Stamping edits the image itself, so this copy keeps the unstamped bytes for the later
    // checks.
    const std::string before = image;
    const auto stamp = bundle_stamp_for(c.word);
    ASSERT_TRUE(stamp.ok()) << c.word;
    ASSERT_TRUE(stamp_bundle_type(image, stamp.value()).ok()) << c.word;
    EXPECT_EQ(image.size(), before.size());
    EXPECT_EQ(image, image_with(kPrefix + "xx" + kPrefix + std::string(stamp.value()) + "yy"));
    EXPECT_EQ(stamped_bundle_type(image), c.type) << c.word;
    EXPECT_EQ(stamped_bundle_type(before), BundleType::unknown);
  }
}

TEST(BundleStamp, RefusesUnlessTheUnstampedMarkerOccursExactlyOnce) {
  // The unstamped marker occurs 0, 0 and 2 times here; the second image has the prefix, but its
  // slot is already filled.
  const std::string images[] = {
      image_with(""),                            // not our program
      image_with(kPrefix + "DEB_____"),           // already stamped
      image_with(kUnstamped + "--" + kUnstamped),  // ambiguous
  };
  for (const auto& original : images) {
    std::string image = original;
    const auto result = stamp_bundle_type(image, kBundleStampRpm);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("expected exactly once"), std::string::npos) << result.error().message;
    EXPECT_EQ(image, original);
  }
}

TEST(BundleStamp, OnlyTheThreePackageKindsHaveStamps) {
  for (const char* word : {"unknown", "DEB", "", "appimage "}) EXPECT_FALSE(bundle_stamp_for(word).ok()) << word;
  std::string image = image_with(kUnstamped);
  // "DEB" has 3 characters where a slot such as DEB_____ has 8.
  EXPECT_FALSE(stamp_bundle_type(image, "DEB").ok());  // a slot is always filled whole
}

TEST(BundleStamp, TwoDifferentStampsReadAsUnknown) {
  EXPECT_EQ(stamped_bundle_type(image_with(kPrefix + "DEB_____" + kPrefix + "RPM_____")), BundleType::unknown);
}

}  // namespace
}  // namespace korvex
