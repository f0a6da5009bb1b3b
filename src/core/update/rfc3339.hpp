#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// A date and time with the offset it was written in, as RFC 3339 carries it.
struct DateTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC
};

// The failure text is the reason only ("the 'month' component could not be parsed").
[[nodiscard]] Result<DateTime> parse_rfc3339(std::string_view text);

// Seconds always, the fraction only when not zero (trailing zeros dropped),
// "Z" for a zero offset, else a signed hours:minutes offset.
[[nodiscard]] Result<std::string> format_rfc3339(const DateTime& value);

}  // namespace korvex
