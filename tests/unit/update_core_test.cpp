#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core/text/base64.hpp"
#include "core/update/minisign.hpp"
#include "core/update/package_format.hpp"
#include "core/update/rfc3339.hpp"
#include "core/update/update_manifest.hpp"

namespace korvex {
namespace {

TEST(Base64, DecodesStrictlyAndNamesTheFault) {
  const struct {
    const char* text;
    const char* decoded;  // null: fails with `error`
    const char* error;
  } cases[] = {
      {"", "", nullptr},       {"TQ==", "M", nullptr},          {"TWE=", "Ma", nullptr},
      {"TWFu", "Man", nullptr}, {"TW*u", nullptr, "Invalid symbol 42, offset 2."},
      {"TWF", nullptr, "Invalid input length"}, {"TR==", nullptr, "Invalid last symbol 82, offset 1."},
      {"TQ=A", nullptr, "Invalid symbol 61, offset 2."},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    if (c.decoded) {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(decoded.value(), c.decoded);
    } else {
      ASSERT_FALSE(decoded) << c.text;
      EXPECT_EQ(decoded.error().message, c.error) << c.text;
    }
  }
}

TEST(Rfc3339, RoundTripsInTheWrittenForm) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2026-12-16T09:30:00Z", "2026-12-16T09:30:00Z"},
      {"2026-12-16t09:30:00.120z", "2026-12-16T09:30:00.12Z"},
      {"2024-02-29T23:59:59.000000001-05:30", "2024-02-29T23:59:59.000000001-05:30"},
      {"2026-12-16T09:30:00.000+00:00", "2026-12-16T09:30:00Z"},
      {"2026-12-16 09:30:00+01:00", "2026-12-16T09:30:00+01:00"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.in);
    ASSERT_TRUE(parsed) << c.in << ": " << parsed.error().message;
    EXPECT_EQ(format_rfc3339(parsed.value()).value(), c.out);
  }
  for (const char* bad : {"2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2026-12-16T24:00:00Z", "2026-12-16T09:30Z",
                          "2026-12-16T09:30:00", "2026-12-16T09:30:00.Z", "2026-12-16T09:30:00Z ", "yesterday"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  EXPECT_EQ(parse_rfc3339("2026-13-01T00:00:00Z").error().message, "the 'month' component could not be parsed");
}

TEST(UpdateManifest, ReadsBothFormsAndRejectsMissingFields) {
  auto flat = parse_update_manifest({{"name", "v1.2.3"}, {"url", "https://h/p"}, {"signature", "s"}});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat.value().version.to_string(), "1.2.3");
  EXPECT_EQ(flat.value().flat->url, "https://h/p");

  const struct {
    nlohmann::json document;
    const char* error;
  } cases[] = {
      {{{"url", "https://h/p"}, {"signature", "s"}}, "missing field `version`"},
      {{{"version", "1.0"}, {"url", "https://h/p"}, {"signature", "s"}}, "invalid value for `version`: not a semantic version"},
      {{{"version", "1.0.0"}, {"url", "relative/p"}, {"signature", "s"}}, "invalid value for `url`: relative URL without a base"},
      {{{"version", "1.0.0"}, {"notes", 5}, {"url", "https://h/p"}, {"signature", "s"}}, "invalid type for `notes`: expected a string"},
      {{{"version", "1.0.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://h/p"}}}}}}, "missing field `signature`"},
      {nlohmann::json::array(), "invalid type: expected the manifest to be an object"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_update_manifest(c.document);
    ASSERT_FALSE(parsed) << c.document;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(UpdateManifest, PlatformKeysAndTemplate) {
  EXPECT_EQ(update_platform_keys("linux", "x86_64", BundleType::appimage, std::nullopt),
            (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
  EXPECT_EQ(update_platform_keys("linux", "x86_64", BundleType::unknown, std::nullopt),
            (std::vector<std::string>{"linux-x86_64"}));
  EXPECT_EQ(update_platform_keys("linux", "x86_64", BundleType::deb, "mine"), (std::vector<std::string>{"mine"}));

  const EndpointValues values{"1.0.0+b\xC3\xA9", "linux", "x86_64", "rpm"};
  EXPECT_EQ(expand_update_endpoint("https://h/%7B%7Btarget%7D%7D/{{arch}}/{{bundle_type}}?v={{current_version}}", values),
            "https://h/linux/x86_64/rpm?v=1.0.0%2Bb%C3%A9");

  const auto v = [](const char* text) { return *Semver::parse(text); };
  EXPECT_TRUE(offers_update(v("0.1.5-beta"), v("0.1.4"), Downgrades::refused));
  EXPECT_FALSE(offers_update(v("0.1.4+build"), v("0.1.4"), Downgrades::allowed));
  EXPECT_TRUE(offers_update(v("0.1.3"), v("0.1.4"), Downgrades::allowed));
}

TEST(PackageFormat, RecognisesTheMagic) {
  const auto span = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_TRUE(looks_like_deb(span("!<arch>\ndebian-binary")));
  EXPECT_FALSE(looks_like_deb(span("!<arch>\ndebian-binar")));
  EXPECT_TRUE(looks_like_rpm(span("\xED\xAB\xEE\xDB" + std::string(93, 'x'))));
  EXPECT_FALSE(looks_like_rpm(span("\xED\xAB\xEE\xDB" + std::string(92, 'x'))));
  EXPECT_TRUE(looks_like_gzip(span("\x1F\x8B\x08rest")));

  const std::string elf_head("\x7F" "ELF\x02\x01\x01\x00", 8);
  EXPECT_TRUE(looks_like_elf(span(elf_head)));
  EXPECT_TRUE(looks_like_executable(span(elf_head)));
  EXPECT_TRUE(looks_like_executable(span("#!/bin/sh\n")));
  EXPECT_FALSE(looks_like_executable(span("!<arch>\ndebian-binary")));
  EXPECT_FALSE(looks_like_executable(span("\x1F\x8B\x08")));
  EXPECT_TRUE(looks_like_appimage(span(elf_head + std::string("AI\x02", 3))));
  EXPECT_FALSE(looks_like_appimage(span(elf_head + std::string("AI\x01", 3))));  // type 1
  EXPECT_FALSE(looks_like_appimage(span(elf_head + std::string("AI", 2))));       // cut short
  EXPECT_FALSE(looks_like_appimage(span(elf_head + std::string(3, '\0'))));      // a plain executable
  EXPECT_FALSE(looks_like_appimage(span("!<arch>\ndebian-binaryAI\x02")));
}

TEST(Minisign, RejectsMalformedFiles) {
  // A real public-key file's key line with its algorithm bytes changed.
  const std::string key_line = "RWSzwvX2IRyOcXZKN7FW7StpzR3bHecFh+roMvPtrMEpWHN6E6T+DUOW";
  const auto file = [](const std::string& text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
  };
  ASSERT_TRUE(parse_minisign_public_key(file("untrusted comment: k\n" + key_line + "\n")));
  EXPECT_EQ(parse_minisign_public_key(file("untrusted comment: k\nSWSzwvX2IRyOcXZKN7FW7StpzR3bHecFh+roMvPtrMEpWHN6E6T+DUOW\n"))
                .error().message,
            "Unexpected signature algorithm");
  EXPECT_EQ(parse_minisign_public_key(file("only one line")).error().message, "Invalid encoding in minisign data");
  EXPECT_EQ(parse_minisign_public_key(file("\xFF\xFE\n" + key_line)).error().message, "the minisign data is not UTF-8 text");

  const std::string zeros64(86, 'A');
  const std::string sig_line = file(std::string("Ex") + std::string(72, '\0'));
  EXPECT_EQ(parse_minisign_signature(file("u\n" + sig_line + "\ntrusted comment: t\n" + zeros64 + "==\n")).error().message,
            "This signature algorithm is not supported by this implementation");
  EXPECT_EQ(parse_minisign_signature(file("u\n" + sig_line + "\nuntrusted: t\n" + zeros64 + "==\n")).error().message,
            "Invalid encoding in minisign data");
}

}  // namespace
}  // namespace korvex
