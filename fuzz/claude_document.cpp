// Fuzzes the edit of Claude Desktop's configuration document: whatever the
// file holds, an accepted edit must write JSON that keeps every other member,
// and editing that output again must give the same bytes.
//
// Input layout: the first byte's low four bits give the key's length, taken
// from the end of the input; the bytes in between are the file. Its high four
// bits choose how many levels of {"w": …} wrap the file, up to 4,096, so that
// files nested past the limit are reached without huge inputs. (Deeper ones
// only cost time here: every byte the depth scan reads is instrumented; the
// tests cover a file nested 100,000 deep.)

#include "core/claude/claude_document.hpp"

#include <array>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/json_text.hpp"

namespace {

constexpr std::array<std::size_t, 16> kWrapLevels = {0,   0,   0,   0,   1,   8,    64,   256,
                                                     510, 511, 512, 513, 600, 1000, 2048, 4096};

std::string wrapped(std::string_view file, std::size_t levels) {
  std::string out;
  out.reserve(file.size() + levels * 7);
  for (std::size_t i = 0; i < levels; ++i) out += "{\"w\": ";
  out += file;
  out.append(levels, '}');
  return out;
}

using nlohmann::json;

constexpr std::string_view kPath = "/fuzz/Claude/claude_desktop_config.json";

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "claude_document: %s\n", what);
    std::abort();
  }
}

bool holds_a_double(const json& value) {
  if (value.is_number_float()) return true;
  if (!value.is_structured()) return false;
  for (const auto& element : value) {
    if (holds_a_double(element)) return true;
  }
  return false;
}

// Equality that also tells -0.0 from 0.0, which == does not. An integer may
// come back as signed or unsigned ("-0" is read as a signed 0, written "0").
bool same(const json& a, const json& b) {
  if (a.is_number_integer() && b.is_number_integer()) return a == b;
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return x == y && std::signbit(x) == std::signbit(y);
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key() || !same(*i, *j)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t key_length = std::min<std::size_t>(data[0] & 0x0F, input.size());
  const std::string file = wrapped(input.substr(0, input.size() - key_length), kWrapLevels[data[0] >> 4]);
  const std::string_view key = input.substr(input.size() - key_length);

  const auto written = korvex::edit_claude_document(file, kPath, key);
  // A file nested past the limit is refused before it is read whole.
  if (korvex::json_nesting_exceeds(file, korvex::kMaxJsonDepth)) check(!written.ok(), "a file nested too deep was accepted");
  if (!written.ok()) return 0;

  const auto before = korvex::parse_claude_document(file, kPath);
  check(before.ok(), "an accepted file does not parse on its own");
  const auto after = korvex::parse_claude_document(written.value(), kPath);
  check(after.ok(), "the written document does not parse");

  // at() throws, and so ends the run, when a member is missing.
  const json& entry = after.value().at("mcpServers").at("korvexline");
  check(entry.size() == 3 && entry.at("command") == "npx" &&
            entry.at("args") == json::array({"-y", "korvexline-mcp"}) &&
            entry.at("env").size() == 1 && entry.at("env").at("KORVEX_KEY") == std::string(key),
        "the server entry is not the one written");

  // Everything but our entry survives, value for value.
  json kept_before = before.value();
  json kept_after = after.value();
  if (!kept_before.contains("mcpServers")) kept_before["mcpServers"] = json::object();
  kept_before["mcpServers"].erase("korvexline");
  kept_after["mcpServers"].erase("korvexline");
  check(same(kept_before, kept_after), "a member was lost or changed");

  const auto again = korvex::edit_claude_document(written.value(), kPath, key);
  check(again.ok() && again.value() == written.value(), "a second edit changes the file");

  // Without doubles (whose digits the library's printer may not keep shortest)
  // the written form is exactly the library's pretty printing.
  if (!holds_a_double(after.value())) {
    check(written.value() == after.value().dump(2), "the written form differs from the library's");
  }
  return 0;
}
