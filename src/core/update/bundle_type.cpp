#include "core/update/bundle_type.hpp"

#include <cstring>

namespace korvex {
namespace {

// Volatile so that the compiler keeps the bytes in the binary and reads them
// at run time instead of folding in the unstamped value.
[[gnu::used]] volatile const char korvex_bundle_marker[] = "KORVEXLINE_BUNDLE_TYPE::UNSTAMPD";
static_assert(sizeof(korvex_bundle_marker) - 1 == kBundleMarkerPrefix.size() + kBundleMarkerSlotWidth);

}  // namespace

BundleType bundle_type_from_marker(std::string_view marker) {
  if (marker.size() != kBundleMarkerPrefix.size() + kBundleMarkerSlotWidth) return BundleType::unknown;
  if (!marker.starts_with(kBundleMarkerPrefix)) return BundleType::unknown;
  const std::string_view slot = marker.substr(kBundleMarkerPrefix.size());
  if (slot == kBundleStampDeb) return BundleType::deb;
  if (slot == kBundleStampRpm) return BundleType::rpm;
  if (slot == kBundleStampAppImage) return BundleType::appimage;
  return BundleType::unknown;
}

BundleType running_bundle_type() {
  // Copy out through the volatile view, stopping at the terminator the
  // stamp leaves in place; a stamp of another length changes the size read.
  char copy[sizeof(korvex_bundle_marker)] = {};
  std::size_t length = 0;
  while (length < sizeof(korvex_bundle_marker) && korvex_bundle_marker[length] != '\0') {
    copy[length] = korvex_bundle_marker[length];
    ++length;
  }
  return bundle_type_from_marker(std::string_view(copy, length));
}

std::string_view bundle_type_word(BundleType type) {
  switch (type) {
    case BundleType::deb: return "deb";
    case BundleType::rpm: return "rpm";
    case BundleType::appimage: return "appimage";
    case BundleType::unknown: break;
  }
  return "unknown";
}

}  // namespace korvex
