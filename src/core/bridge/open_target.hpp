#pragma once

#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// The only kinds of address the URL-opening service hands to the desktop.
inline constexpr std::string_view kOpenTargetPattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Accepts `target` only when the pattern above matches all of it, reading \w as
// [A-Za-z0-9_] and "." as any byte except a line feed, a carriage return or NUL:
// nothing after a line break, and nothing a C string would cut off, slips past.
// The refusal names the argument position 0 and the pattern's text.
[[nodiscard]] Status validate_open_target(std::string_view target);

// Accepts the optional `with` argument of the URL-opening service only when it
// is a bare name ("firefox", "org.gnome.Epiphany"): letters, digits, "-", "_"
// and ".", not "." or "..". The service then also requires the desktop's
// application database to list an application of that name as a handler of
// the address's scheme; nothing is ever handed to a shell.
[[nodiscard]] Status validate_opener_program(std::string_view with);

}  // namespace korvex
