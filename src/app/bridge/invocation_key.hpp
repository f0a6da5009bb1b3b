#pragma once

#include <string>

#include "core/base/result.hpp"

namespace korvex {

// 16 bytes from the operating system's random source, Z85-encoded (20 characters).
// New on every launch; it must never be written to a log or to disk.
Result<std::string> draw_invocation_key();

}  // namespace korvex
