/*
 * Turns a requested URI into the key of an asset in a table. asset_path_for_uri cuts the URI down
 * to a decoded relative path, and resolve_asset_key tries that path under several names through a
 * caller's lookup. Decoding goes through utf8_lossy, so the path is valid UTF-8 whatever bytes the
 * escapes spell. The functions share no state.
 */
#include "core/asset_resolution.hpp"

#include <cstdint>

namespace korvex {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct SequenceRule {
  std::size_t length;      // 0 when the byte cannot start a sequence
  std::uint8_t low, high;  // allowed range of the second byte
};

// The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and code
// points above U+10FFFF (F4). Those leads must be tested before the wider ranges that include
// them.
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
  // For E2 82 followed by 'A', k stops at 2 of 3, so both bytes become one replacement and 'A' is
  // read afresh.
  std::size_t k = 1;
  if (i + k < s.size() && at(i + k) >= rule.low && at(i + k) <= rule.high) {
    ++k;
    while (k < rule.length && i + k < s.size() && at(i + k) >= 0x80 && at(i + k) <= 0xBF) ++k;
  }
  valid = k == rule.length;
  return k;
}

}  // namespace

// next_unit returns at least 1, so the loop ends. The result can outgrow the reserved size, since
// one bad byte becomes three.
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

std::string percent_decode_lossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after it; "%2" at the end or "%zz" is kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  // Checked only after all escapes are bytes, because one character may span several: "%C3%A9" is
  // a single letter.
  return utf8_lossy(raw);
}

std::string asset_path_for_uri(std::string_view uri, std::string_view page_origin) {
  // Cut before decoding, so an escaped "%3F" stays part of the path.
  if (const auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
  std::string_view path;
  if (uri.substr(0, page_origin.size()) == page_origin) path = uri.substr(page_origin.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  // Reached for the bare origin, for the origin with "/", and for a URI that does not begin with
  // the origin.
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// For "docs" the order is "/docs", "/docs.html", "/docs/index.html", "/index.html", and the first
// hit wins. Nothing is returned only if the table lacks "/index.html" as well.
std::optional<std::string> resolve_asset_key(
    std::string_view path, const std::function<bool(std::string_view key)>& table_has) {
  const std::string base = "/" + std::string(path);
  for (std::string candidate : {base, base + ".html", base + "/index.html", std::string("/index.html")})
    if (table_has(candidate)) return candidate;
  return std::nullopt;
}

}  // namespace korvex
