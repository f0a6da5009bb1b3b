/*
 * Finds and rewrites a text marker, a fixed prefix followed by a stamp slot, inside an executable
 * held in memory. Stamping and reading back both search for prefix and stamp together, so a bare
 * prefix in the image counts for nothing. A package word is first turned into a stamp, which the
 * rewrite then takes as input.
 */
#include "bundle_stamp.hpp"

#include <algorithm>
#include <array>
#include <functional>

namespace korvex {
namespace {

// Executables run to tens of megabytes: a skip-ahead search keeps this quick.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle, std::size_t* first) {
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  std::size_t count = 0;
  for (auto at = haystack.begin();;) {
    const auto found = std::search(at, haystack.end(), searcher);
    if (found == haystack.end()) return count;
    if (count == 0 && first) *first = static_cast<std::size_t>(found - haystack.begin());
    ++count;
    // Stepping one byte, not a whole needle, counts overlapping matches too: "aa" occurs twice in
    // "aaa".
    at = found + 1;
  }
}

std::string full_marker(std::string_view stamp) {
  std::string marker(kBundleMarkerPrefix);
  marker += stamp;
  return marker;
}

}  // namespace

Result<std::string_view> bundle_stamp_for(std::string_view word) {
  if (word == "deb") return kBundleStampDeb;
  if (word == "rpm") return kBundleStampRpm;
  if (word == "appimage") return kBundleStampAppImage;
  return make_error("unknown bundle type \"" + std::string(word) + "\" (expected deb, rpm or appimage)");
}

Status stamp_bundle_type(std::string& image, std::string_view stamp) {
  if (stamp.size() != kBundleMarkerSlotWidth) return make_error("a stamp must be exactly 8 bytes");
  std::size_t at = 0;
  const std::size_t found = count_occurrences(image, full_marker(kBundleStampUnstamped), &at);
  if (found != 1) {
    return make_error("the unstamped bundle marker occurs " + std::to_string(found) +
                      " times (expected exactly once); refusing to stamp");
  }
  // Old and new text have equal length, so nothing after the slot moves.
  image.replace(at + kBundleMarkerPrefix.size(), kBundleMarkerSlotWidth, stamp);
  return Done{};
}

BundleType stamped_bundle_type(std::string_view image) {
  const std::array stamps{kBundleStampDeb, kBundleStampRpm, kBundleStampAppImage};
  BundleType type = BundleType::unknown;
  std::size_t total = 0;
  for (const std::string_view stamp : stamps) {
    const std::string marker = full_marker(stamp);
    const std::size_t found = count_occurrences(image, marker, nullptr);
    if (found > 0) type = bundle_type_from_marker(marker);
    total += found;
  }
  // The sum spans all kinds: one deb and one rpm marker make 2, so the type kept from the last
  // match is dropped.
  return total == 1 ? type : BundleType::unknown;
}

}  // namespace korvex
