#include "core/update/rfc3339.hpp"

#include <cstdio>

namespace korvex {
namespace {

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  // Exactly `width` digits, within [low, high].
  bool number(int width, int low, int high, int& out) {
    if (m_at + static_cast<std::size_t>(width) > m_text.size()) return false;
    int value = 0;
    for (int i = 0; i < width; ++i) {
      const char c = m_text[m_at + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    m_at += static_cast<std::size_t>(width);
    out = value;
    return true;
  }
  bool literal(std::string_view choices) {
    if (m_at >= m_text.size() || choices.find(m_text[m_at]) == std::string_view::npos) return false;
    ++m_at;
    return true;
  }
  [[nodiscard]] char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
  [[nodiscard]] bool done() const { return m_at == m_text.size(); }
  void skip() { ++m_at; }

 private:
  std::string_view m_text;
  std::size_t m_at = 0;
};

Error component(std::string_view name) {
  return make_error("the '" + std::string(name) + "' component could not be parsed");
}

Error separator() { return make_error("a character literal was not valid"); }

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader in(text);
  DateTime value;
  if (!in.number(4, 0, 9999, value.year)) return component("year");
  if (!in.literal("-")) return separator();
  if (!in.number(2, 1, 12, value.month)) return component("month");
  if (!in.literal("-")) return separator();
  if (!in.number(2, 1, 31, value.day)) return component("day");
  if (value.day > days_in_month(value.year, value.month)) return make_error("the 'day' component is out of range");
  if (!in.literal("Tt ")) return separator();
  if (!in.number(2, 0, 23, value.hour)) return component("hour");
  if (!in.literal(":")) return separator();
  if (!in.number(2, 0, 59, value.minute)) return component("minute");
  if (!in.literal(":")) return separator();
  if (!in.number(2, 0, 59, value.second)) return component("second");
  if (in.peek() == '.') {
    in.skip();
    int digits = 0;
    std::uint32_t fraction = 0;
    while (in.peek() >= '0' && in.peek() <= '9') {
      // Beyond nanoseconds the digits carry nothing we can keep.
      if (digits < 9) fraction = fraction * 10 + static_cast<std::uint32_t>(in.peek() - '0');
      ++digits;
      in.skip();
    }
    if (digits == 0) return component("subsecond");
    for (int i = digits; i < 9; ++i) fraction *= 10;
    value.nanosecond = fraction;
  }
  if (in.literal("Zz")) {
    value.offset_minutes = 0;
  } else {
    const char sign = in.peek();
    if (sign != '+' && sign != '-') return component("offset hour");
    in.skip();
    int hours = 0, minutes = 0;
    if (!in.number(2, 0, 23, hours)) return component("offset hour");
    if (!in.literal(":")) return separator();
    if (!in.number(2, 0, 59, minutes)) return component("offset minute");
    value.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  if (!in.done()) return make_error("unexpected trailing characters; the end of input was expected");
  return value;
}

Result<std::string> format_rfc3339(const DateTime& value) {
  if (value.year < 0 || value.year > 9999 || value.offset_minutes <= -24 * 60 || value.offset_minutes >= 24 * 60 ||
      value.nanosecond >= 1'000'000'000u)
    return make_error("Failed to format date");
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", value.year, value.month,
                             value.day, value.hour, value.minute, value.second);
  std::string out(buffer, static_cast<std::size_t>(length));
  if (value.nanosecond != 0) {
    std::snprintf(buffer, sizeof buffer, "%09u", value.nanosecond);
    std::string fraction(buffer);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  if (value.offset_minutes == 0) {
    out += "Z";
  } else {
    const int magnitude = value.offset_minutes < 0 ? -value.offset_minutes : value.offset_minutes;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", value.offset_minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    out += buffer;
  }
  return out;
}

}  // namespace korvex
