#include "core/page/asset_resolution.hpp"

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

}  // namespace
}  // namespace korvex
