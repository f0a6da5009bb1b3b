#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex::appimage {

// The per-user directory that holds extractions: $XDG_CACHE_HOME (when absolute)
// or $HOME/.cache, then "appimage-extracted".
[[nodiscard]] Result<std::string> cache_root(const std::optional<std::string>& xdg_cache_home,
                                             const std::optional<std::string>& home);

// The name prefix of the directory each start without FUSE extracts into.
inline constexpr std::string_view run_prefix = "run-";

// Whether an entry of the cache directory is one of ours that no longer serves:
// a start's extraction ("run-" and twelve hex digits; removed once no running
// start holds it), or what earlier runtimes kept there (a digest-named copy,
// its ".source" file, a ".partial-" leftover), which no start uses any more.
[[nodiscard]] bool is_leftover_entry(std::string_view name);

}  // namespace korvex::appimage
