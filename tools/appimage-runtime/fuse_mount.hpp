#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/base/result.hpp"
#include "file_tree.hpp"

namespace korvex::appimage {

// Why FUSE cannot be used here, or an empty text when it can be tried: the device
// must open, and a user other than root needs the fusermount3 helper.
[[nodiscard]] std::string fuse_unusable_reason();

// A read-only FUSE mount of the image, served by a child process.
struct Mount {
  std::string directory;
  pid_t server = -1;
  // The write end of the server's lifeline: held by the runtime alone (it is
  // closed on exec). The program the runtime starts writes its process id here
  // before it execs, so the server knows whom to outlive: once the runtime has
  // ended (whatever ended it) and that program too, the server detaches the
  // mount and exits.
  UniqueFd lifeline;
};

// The error text of a mount that failed because the image itself cannot be read:
// running from an extraction would fail the same way.
inline constexpr const char* unreadable_image_text = "the file system image cannot be read";

// Creates a fresh $TMPDIR/.mount_XXXXXX and mounts the image read through the
// descriptor `image` there; returns once the mount is in place. On failure the
// directory is removed again.
[[nodiscard]] Result<Mount> mount_image(int image, std::uint64_t offset);

// Detaches the mount (files the application's leftover processes hold stay
// readable until they close them), removes the directory and reaps the server
// when it has ended within a short while.
void unmount_image(const Mount& mount);

}  // namespace korvex::appimage
