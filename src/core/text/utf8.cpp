#include "core/text/utf8.hpp"

#include <cstdint>

namespace korvex {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct SequenceRule {
  std::size_t length;      // 0 when the byte cannot start a sequence
  std::uint8_t low, high;  // allowed range of the second byte
};

SequenceRule rule_for_lead(std::uint8_t lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

// How many bytes starting at `i` belong to one unit: a whole valid sequence
// (valid = true) or the maximal invalid prefix that one U+FFFD replaces.
std::size_t next_unit(std::string_view s, std::size_t i, bool& valid) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const SequenceRule rule = rule_for_lead(at(i));
  valid = false;
  if (rule.length == 0) return 1;
  if (rule.length == 1) {
    valid = true;
    return 1;
  }
  std::size_t k = 1;
  if (i + k < s.size() && at(i + k) >= rule.low && at(i + k) <= rule.high) {
    ++k;
    while (k < rule.length && i + k < s.size() && at(i + k) >= 0x80 && at(i + k) <= 0xBF) ++k;
  }
  valid = k == rule.length;
  return k;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid = false;
    i += next_unit(bytes, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid = false;
    const std::size_t n = next_unit(bytes, i, valid);
    out.append(valid ? bytes.substr(i, n) : kReplacement);
    i += n;
  }
  return out;
}

}  // namespace korvex
