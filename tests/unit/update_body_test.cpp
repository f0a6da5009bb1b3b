// What the update check does with a body before the page sees anything: the
// size and depth limits, the https rule for downloads, and the bridge answer
// that carries the record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_answer.hpp"
#include "core/update/update_manifest_body.hpp"
#include "core/update/update_offer.hpp"

namespace korvex {
namespace {

std::string manifest_with(std::string_view extra) {
  return R"({"version":"0.2.0","url":"https://h.example/p","signature":"s","extra":)" + std::string(extra) + "}";
}

TEST(ManifestBody, SizeAndDepthAreRefusedBeforeParsing) {
  const std::string notes_at_limit(kMaxManifestBytes - manifest_with(R"("")").size(), 'n');
  const struct {
    const char* what;
    std::string body;
    std::optional<std::string> error;
  } cases[] = {
      {"small", manifest_with("1"), std::nullopt},
      {"exactly 1 MiB", manifest_with('"' + notes_at_limit + '"'), std::nullopt},
      {"one byte over 1 MiB", manifest_with('"' + notes_at_limit + "n\""), "the update manifest is larger than 1 MiB"},
      {"512 levels", manifest_with(std::string(511, '[') + std::string(511, ']')), std::nullopt},
      {"513 levels", manifest_with(std::string(512, '[') + std::string(512, ']')),
       "the update manifest nests deeper than 512 levels"},
      {"200,000 levels of objects", std::string(200'000, '{'), "the update manifest nests deeper than 512 levels"},
      {"brackets inside a string do not count", manifest_with('"' + std::string(1000, '[') + '"'), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto document = read_manifest_json(c.body);
    if (c.error) {
      ASSERT_FALSE(document) << c.what;
      EXPECT_EQ(document.error().message, *c.error) << c.what;
    } else {
      ASSERT_TRUE(document) << c.what << ": " << document.error().message;
      EXPECT_EQ(document.value()["version"], "0.2.0") << c.what;
    }
  }
  const auto not_json = read_manifest_json("<html>");
  ASSERT_FALSE(not_json);
  EXPECT_NE(not_json.error().message.find("parse error"), std::string::npos);
}

TEST(UpdateOffer, OffersOnlyHttpsDownloadsOfNewerVersions) {
  const auto current = Semver::parse("0.1.4");
  const std::vector<std::string> keys = {"linux-x86_64-deb", "linux-x86_64"};
  const struct {
    const char* url;
    const char* version;
    std::optional<std::string> error;
    bool offered;
  } cases[] = {
      {"https://h.example/p", "0.2.0", std::nullopt, true},
      {"HTTPS://h.example/p", "0.2.0", std::nullopt, true},
      {"https://h.example/p", "0.1.4", std::nullopt, false},
      {"http://h.example/p", "0.2.0", "the update's download address must use https: http://h.example/p", false},
      {"ftp://h.example/p", "0.2.0", "the update's download address must use https: ftp://h.example/p", false},
      // No update is offered, so the address does not matter.
      {"http://h.example/p", "0.1.0", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const nlohmann::json raw = {{"version", c.version}, {"url", c.url}, {"signature", "s"}};
    auto manifest = parse_update_manifest(raw);
    ASSERT_TRUE(manifest) << c.url;
    auto offer = offer_update(std::move(manifest).value(), raw, *current, Downgrades::refused, keys);
    if (c.error) {
      ASSERT_FALSE(offer) << c.url;
      EXPECT_EQ(offer.error().message, *c.error);
    } else {
      ASSERT_TRUE(offer) << c.url;
      EXPECT_EQ(offer.value().has_value(), c.offered) << c.url << " " << c.version;
    }
  }
}

TEST(BridgeAnswer, CarriesTheIdAndPayloadAndReplacesInvalidText) {
  EXPECT_EQ(bridge_answer_json(3, nlohmann::json{{"a", 1}}), R"({"id":3,"payload":{"a":1}})");
  EXPECT_EQ(bridge_answer_json(4, nlohmann::json(std::string("x\xff"))), "{\"id\":4,\"payload\":\"x\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace korvex
