#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// How deep a JSON text from outside may nest. Reading, copying and writing
// nested values recurses once per level, so anything deeper is refused before
// it is parsed.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when `text`, read as JSON, opens more than `limit` arrays and objects
// inside one another. Brackets inside strings do not count. Runs in one pass
// without recursion, whatever the text holds.
[[nodiscard]] bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// Replaces each "\uXXXX" escape of a lone surrogate (a high surrogate not
// followed by an escaped low one, or a low one on its own) by "\ufffd", so a
// JSON reader that insists on well-formed Unicode reads the text rather than
// refusing it whole. Everything else is copied unchanged.
std::string replace_lone_surrogate_escapes(std::string_view text);

}  // namespace korvex
