#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex::appimage {

// Where extractions are made: `below` the directory `base` names. The base is
// the user's own setting ($XDG_CACHE_HOME when absolute, else $HOME), whose
// symlinks are theirs to have; `below` is ours, and no symlink in it is followed.
struct CachePlace {
  std::string base;
  std::string below;
};

[[nodiscard]] Result<CachePlace> cache_root(const std::optional<std::string>& xdg_cache_home,
                                            const std::optional<std::string>& home);

// The name prefix of the directory each start without FUSE extracts into.
inline constexpr std::string_view run_prefix = "run-";

// Whether an entry of the cache directory is one of ours that no longer serves:
// a start's extraction ("run-" and twelve hex digits; removed once no running
// start holds it), or what earlier runtimes kept there (a digest-named copy,
// its ".source" file, a ".partial-" leftover), which no start uses any more.
[[nodiscard]] bool is_leftover_entry(std::string_view name);

// What an extraction writes: the regular files' sizes added up (holes counted,
// as the image's sizes are all that is known before writing) and the entries.
struct ExtractionNeeds {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
};

// Whether the file system described by `space` can take the extraction and keep
// a twentieth of its free room and free inodes; the error says what is missing.
[[nodiscard]] Status check_fits(const ExtractionNeeds& needs, const struct statvfs& space,
                                const std::string& destination_name);

}  // namespace korvex::appimage
