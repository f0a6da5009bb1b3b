#include "core/page/content_type.hpp"

#include <gtest/gtest.h>

namespace korvex {
namespace {

// A path the page's router owns (a view's address, or a name with no known
// extension) must come back as the document, so a reload lands on the page.
TEST(ContentTypeForExtension, UnknownOrMissingExtensionsAreServedAsTheDocument) {
  for (const std::string_view path : {"marketplace", "apis/echo", "dir.d/file", "a.JS", "a.png", "a.", ".hidden"})
    EXPECT_EQ(content_type_for_extension(path), "text/html") << path;
  EXPECT_EQ(content_type_for_extension("assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(content_type_for_extension("data.d/a.json"), "application/json");
}

TEST(AssetContentType, ContentWinsOverExtensionExceptForSvgAndPlainText) {
  const std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head></head></html>";
  const std::string script = "(function(){const e=document.createElement('div')})();";
  const std::string css = "*,:after,:before{box-sizing:border-box}";
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
  // The head of a WOFF2 file: signature, then the flavour of a TrueType font.
  const std::string woff2 = std::string("wOF2\x00\x01\x00\x00", 8) + "rest";
  struct Case {
    std::string_view path;
    std::string_view bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"index.html", html, "text/html"},
      {"nothing.js", html, "text/html"},  // the document served for a missing script
      {"assets/index-abc.js", script, "text/javascript"},
      {"assets/index-abc.css", css, "text/css"},
      {"logo.bin", png, "image/png"},
      {"logo.svg", png, "image/svg+xml"},
      // The page's fonts: no extension rule, the signature types them.
      {"assets/inter-latin-wght-normal-B-_oQOMI.woff2", woff2, "font/woff2"},
      {"notes.txt", "just words", "text/plain"},
      {"data.json", "  <?xml version=\"1.0\"?><a/>", "text/xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_content_type(c.path, c.bytes), c.type) << c.path;
}

TEST(SniffContentType, RecognisesMarkupOnlyAsWholeTags) {
  EXPECT_EQ(sniff_content_type("  \n<HTML>"), "text/html");
  EXPECT_EQ(sniff_content_type("<!-- comment -->"), "text/html");
  EXPECT_EQ(sniff_content_type("<body onload=x>"), "text/html");
  EXPECT_EQ(sniff_content_type("<bodyguard>"), std::nullopt);
  EXPECT_EQ(sniff_content_type("<html"), std::nullopt);
  EXPECT_EQ(sniff_content_type(""), std::nullopt);
  EXPECT_EQ(sniff_content_type(std::string("RIFF\0\0\0\0WEBPVP8 ", 16)), "image/webp");
  EXPECT_EQ(sniff_content_type(std::string("\0\0\0\x18" "ftypmp42", 12)), "video/mp4");
  EXPECT_EQ(sniff_content_type("wOF2\0\1"), "font/woff2");
}

}  // namespace
}  // namespace korvex
