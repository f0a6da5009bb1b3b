#include "core/text/json_text.hpp"

#include <optional>

#include "core/text/hex_digit.hpp"

namespace korvex {
namespace {

// The code unit of a "\uXXXX" escape starting at `at` (the backslash).
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hex_digit_value(text[k]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const auto unit = escaped_unit(text, i);
      if (!unit) {
        // Any other escape is two characters; a broken one is left for the
        // reader to refuse.
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      if (is_high_surrogate(*unit)) {
        const auto next = escaped_unit(text, i + 6);
        if (next && is_low_surrogate(*next)) {
          out.append(text.substr(i, 12));
          i += 12;
          continue;
        }
      }
      if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) out += "\\ufffd";
      else out.append(text.substr(i, 6));
      i += 6;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace korvex
