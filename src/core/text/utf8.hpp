#pragma once

#include <string>
#include <string_view>

namespace korvex {

// The program's one reading of UTF-8, used wherever outside bytes are judged:
// strict (no overlong forms, no surrogates, nothing above U+10FFFF), with a NUL
// byte an ordinary character as in any other text.
[[nodiscard]] bool is_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence by U+FFFD, one replacement per maximal
// invalid prefix.
std::string utf8_lossy(std::string_view bytes);

}  // namespace korvex
