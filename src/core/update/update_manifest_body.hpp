#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// The largest manifest body the check reads. A real manifest is a few
// kilobytes; anything near this bound is an attack on memory or on the page,
// which receives the manifest whole.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// Reads an update endpoint's body as JSON. Size and nesting depth are checked
// on the raw text first, so nothing that is too large or nested too deep is
// ever parsed, copied or written out again.
[[nodiscard]] Result<nlohmann::json> read_manifest_json(std::string_view body);

}  // namespace korvex
