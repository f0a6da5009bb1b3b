#pragma once

#include <optional>
#include <string_view>

namespace korvex {

// How the running program was packaged. The packaging step rewrites the value
// slot of a marker text in the executable; an unstamped build is unknown.
enum class BundleType { deb, rpm, appimage, unknown };

// The marker as it stands in an unstamped executable: the prefix, then a
// fixed-width value slot holding kBundleStampUnstamped. The whole unstamped
// text occurs exactly once in the binary (the prefix alone occurs more often);
// the packaging step finds it and overwrites the slot with one of the stamps.
inline constexpr std::string_view kBundleMarkerPrefix = "KORVEXLINE_BUNDLE_TYPE::";
inline constexpr std::size_t kBundleMarkerSlotWidth = 8;
inline constexpr std::string_view kBundleStampUnstamped = "UNSTAMPD";
inline constexpr std::string_view kBundleStampDeb = "DEB_____";
inline constexpr std::string_view kBundleStampRpm = "RPM_____";
inline constexpr std::string_view kBundleStampAppImage = "APPIMAGE";

// Maps a whole marker text (prefix and slot) to its bundle type: a marker that
// was never rewritten, has another length or an unknown value is unknown.
BundleType bundle_type_from_marker(std::string_view marker);

// The running executable's bundle type, read from its own marker.
BundleType running_bundle_type();

// "deb", "rpm", "appimage" or "unknown".
std::string_view bundle_type_word(BundleType type);

}  // namespace korvex
