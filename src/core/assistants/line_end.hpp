#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// The line break new lines of a file are written with: "\r\n" where most of
// its line breaks are, else "\n". A majority rather than the first break, so
// that text added to a file does not change what its next edit writes.
inline std::string preferred_line_end(std::string_view text) {
  std::size_t crlf = 0;
  std::size_t lf = 0;
  for (std::size_t pos = text.find('\n'); pos != std::string_view::npos; pos = text.find('\n', pos + 1)) {
    ++(pos > 0 && text[pos - 1] == '\r' ? crlf : lf);
  }
  return crlf > lf ? "\r\n" : "\n";
}

}  // namespace korvex
