#include "core/bridge/open_target.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace korvex {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_word_char(char c) {
  return is_ascii_alnum(c) || c == '_';
}

bool is_any_char(char c) {
  return c != '\n' && c != '\r' && c != '\0';
}

// The pattern is matched by hand rather than by a regex library: the standard
// library's engine recurses once per character of ".+" and overflows the stack
// on an address of some hundred kilobytes, which the page could send.
// Matching all of the target, the pattern comes down to: one of the four
// prefixes, a word character, then at least one more character of any kind.
bool matches_open_pattern(std::string_view target) {
  constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "https://", "http://"};
  for (const auto prefix : kPrefixes) {
    if (!target.starts_with(prefix)) continue;
    const auto rest = target.substr(prefix.size());
    return rest.size() >= 2 && is_word_char(rest.front()) &&
           std::all_of(rest.begin(), rest.end(), is_any_char);
  }
  return false;
}

}  // namespace

Status validate_open_target(std::string_view target) {
  if (matches_open_pattern(target)) return Done{};
  std::string text =
      "Scoped command argument at position 0 was found, but failed regex validation ";
  text.append(kOpenTargetPattern);
  return make_error(std::move(text));
}

Status validate_opener_program(std::string_view with) {
  const bool bare_name = !with.empty() && with != "." && with != ".." &&
                         std::all_of(with.begin(), with.end(), [](char c) {
                           return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.';
                         });
  if (bare_name) return Done{};
  return make_error(
      "invalid args `with` for command `open`: expected the bare name of an opener program");
}

}  // namespace korvex
