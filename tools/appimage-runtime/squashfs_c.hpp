#pragma once

// The squashfs and FUSE libraries' C headers, included in one place. The squashfs
// configuration header defines _POSIX_C_SOURCE again after the C library has
// settled its feature set; the earlier definition is dropped so the later one
// takes its place without a warning (it changes nothing by then).
// The FUSE API version squashfuse was built against.
#define FUSE_USE_VERSION 32
#include <fuse3/fuse_lowlevel.h>
#undef _POSIX_C_SOURCE

extern "C" {
#include <squashfuse/squashfuse.h>
#include <squashfuse/ll.h>
}
