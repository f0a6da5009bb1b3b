#include "platform/page/page_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/page/content_type.hpp"
#include "platform/page/brotli.hpp"

namespace korvex {
namespace {

TEST(PageAssets, ReadsCompressedFilesByKey) {
  const std::string document = "<!doctype html><html></html>";
  const std::string script = std::string(5000, 'x') + "console.log(1)";
  const std::string packed_document = brotli_compress(document);
  const std::string packed_script = brotli_compress(script);
  const auto span_of = [](const std::string& s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  const std::vector<EmbeddedAsset> table = {
      {"/assets/a.js", span_of(packed_script), script.size()},
      {"/index.html", span_of(packed_document), document.size()},
  };
  const PageAssets assets(table);
  EXPECT_TRUE(assets.contains("/index.html"));
  EXPECT_FALSE(assets.contains("/index"));
  EXPECT_EQ(assets.read("/assets/a.js").value(), script);
  EXPECT_EQ(assets.read("/index.html").value(), document);
  EXPECT_EQ(assets.read("/missing").error().message, "asset not found: /missing");

  const std::vector<EmbeddedAsset> corrupt = {{"/index.html", span_of(packed_document), document.size() + 1}};
  EXPECT_FALSE(PageAssets(corrupt).read("/index.html").ok());
}

// Every file of the page as built into this program is served with the type
// the web view needs to use it: a module script served as anything but
// JavaScript, or a font as anything but a font, leaves the page blank or bare.
// A new kind of file in the page must be added here with the type it needs.
TEST(BuiltPage, EveryFileIsServedWithTheTypeItsKindNeeds) {
  const std::pair<std::string_view, std::string_view> kinds[] = {
      {".html", "text/html"},     {".js", "text/javascript"}, {".css", "text/css"},
      {".woff2", "font/woff2"},   {".svg", "image/svg+xml"},  {".png", "image/png"},
  };
  const auto table = embedded_page_assets();
  ASSERT_FALSE(table.empty());
  const PageAssets assets(table);
  for (const auto& file : table) {
    const auto bytes = assets.read(file.key);
    ASSERT_TRUE(bytes.ok()) << file.key;
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                   [&](const auto& k) { return file.key.ends_with(k.first); });
    ASSERT_NE(kind, std::end(kinds)) << "no expected type for " << file.key;
    EXPECT_EQ(asset_content_type(file.key.substr(1), bytes.value()), kind->second) << file.key;
  }
}

}  // namespace
}  // namespace korvex
