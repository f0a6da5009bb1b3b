#pragma once

#include <string>
#include <string_view>

#include "core/update/bundle_type.hpp"
#include "core/base/result.hpp"

namespace korvex {

// The stamp text written into the marker's slot for a package kind. Unknown
// has no stamp: a package is always of a known kind.
[[nodiscard]] Result<std::string_view> bundle_stamp_for(std::string_view word);

// Rewrites the slot of the one unstamped marker in an executable image. The
// image must hold the unstamped marker exactly once: none means it was already
// stamped or is not our program, several means the slot to rewrite is
// ambiguous; both are refused and the image is left as it was.
[[nodiscard]] Status stamp_bundle_type(std::string& image, std::string_view stamp);

// The bundle type a stamped image would report at run time: the type of its one
// full marker with a known stamp, unknown when there is none or more than one.
BundleType stamped_bundle_type(std::string_view image);

}  // namespace korvex
