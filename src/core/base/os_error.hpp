#pragma once

#include <string>

namespace korvex {

// The operating system's description of an error number followed by
// " (os error N)", the form every file and process failure is reported in.
std::string os_error_text(int error_number);

}  // namespace korvex
