#include "platform/page_assets.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/brotli.hpp"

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

}  // namespace
}  // namespace korvex
