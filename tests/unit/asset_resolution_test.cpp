#include "core/asset_resolution.hpp"

#include <gtest/gtest.h>

#include <set>

namespace korvex {
namespace {

constexpr std::string_view kOrigin = "korvex://localhost";

TEST(AssetPathForUri, CutsQueryOriginSlashAndDecodes) {
  struct Case {
    std::string_view uri;
    std::string_view path;
  };
  const Case cases[] = {
      {"korvex://localhost", "index.html"},
      {"korvex://localhost/", "index.html"},
      {"korvex://localhost/marketplace", "marketplace"},
      {"korvex://localhost/settings/", "settings"},
      {"korvex://localhost/index%2Ehtml", "index.html"},
      {"korvex://localhost/assets/app.js?x=1#y", "assets/app.js"},
      {"korvex://localhost/a#frag?not-query", "a"},
      {"korvex://localhost/%E2%9C%93", "\xE2\x9C\x93"},
      {"korvex://localhost/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
      {"korvex://localhost/truncated%E2%9C", "truncated\xEF\xBF\xBD"},
      {"korvex://localhost/%zz", "%zz"},
      {"korvex://localhost/trailing%", "trailing%"},
      {"other://host/index.html", "index.html"},
      {"korvex://localhost//double", "/double"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path_for_uri(c.uri, kOrigin), c.path) << c.uri;
}

TEST(ResolveAssetKey, FallsBackInOrder) {
  const std::set<std::string, std::less<>> table = {"/index.html", "/about.html", "/docs/index.html",
                                                    "/assets/app.js"};
  const auto has = [&](std::string_view key) { return table.contains(key); };
  EXPECT_EQ(resolve_asset_key("assets/app.js", has), "/assets/app.js");
  EXPECT_EQ(resolve_asset_key("about", has), "/about.html");
  EXPECT_EQ(resolve_asset_key("docs", has), "/docs/index.html");
  EXPECT_EQ(resolve_asset_key("nothing.js", has), "/index.html");
  EXPECT_EQ(resolve_asset_key("index.html", has), "/index.html");

  const auto empty = [](std::string_view) { return false; };
  EXPECT_EQ(resolve_asset_key("index.html", empty), std::nullopt);
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPrefixOnce) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\x80", "\xEF\xBF\xBD"},
      {"\xE2\x9C", "\xEF\xBF\xBD"},              // truncated three-byte sequence: one replacement
      {"\xE2\x9C" "a", "\xEF\xBF\xBD" "a"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: lead and two strays
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace korvex
