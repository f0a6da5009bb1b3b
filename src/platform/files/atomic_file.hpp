#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// The whole content of a regular file (or of the one a symbolic link names);
// nothing when the file does not exist. Never blocks on a FIFO or a device:
// anything but a regular file is refused with "<path> is not a regular file",
// and a file over `max_size` bytes with "<path> is larger than N MiB", before
// any of it is read.
[[nodiscard]] Result<std::optional<std::string>> read_file_if_present(const std::string& path,
                                                                      std::size_t max_size);

// Creates `path` and every missing parent, as "mkdir -p" does: new directories
// get all permissions less the process's file-creation mask.
[[nodiscard]] Status create_directories(const std::string& path);

// Replaces the file at `path` with `contents` so that no reader, and no crash,
// ever sees it truncated or half-written: the text goes to a temporary file in
// the same directory (named ".<name>.korvex-tmp-XXXXXX"; stale ones of earlier
// runs, older than a minute, are removed first), is flushed to disk and renamed
// over the old file. An existing file that this process could not open for
// writing is refused with the system's text, as a write in place would be. The
// files written here hold secrets, so none is left readable by anyone but its
// owner: an existing file keeps its owner (where the process may set it) and
// its owner's permission bits but loses every group and other bit; a new file
// is readable and writable by its owner only. A symbolic
// link is written through, as an in-place write would. On failure the old file
// is untouched and the temporary file is gone.
//
// `ReplacedFileAccess::as_before` is for files that hold no secret (another
// program's settings): the file keeps every permission bit it had, and a new
// one gets what any program's new file gets, 0666 less the file-creation mask.
enum class ReplacedFileAccess { owner_only, as_before };
[[nodiscard]] Status replace_file(const std::string& path, std::string_view contents,
                                  ReplacedFileAccess access = ReplacedFileAccess::owner_only);

}  // namespace korvex
