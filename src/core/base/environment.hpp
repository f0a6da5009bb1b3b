#pragma once

#include <optional>
#include <string>

namespace korvex {

// The program's one reader of environment variables. A variable set to the
// empty string counts as unset, as the XDG base-directory rules say, so every
// path judges a value the same way.
[[nodiscard]] std::optional<std::string> environment_variable(const char* name);

}  // namespace korvex
