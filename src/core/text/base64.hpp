#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// Strict standard-alphabet base64 with padding. Failures name the offending
// symbol and its offset, as a decoder's own message would.
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

}  // namespace korvex
