// Fuzzes the parsers of everything an update server sends: the manifest
// (semantic version, RFC 3339 date, platform entries), base64 and the minisign
// public-key and signature files. The first byte picks the parser; the rest is
// its input. Each accepted input must survive its own round trip.

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/base64.hpp"
#include "core/update/minisign.hpp"
#include "core/update/rfc3339.hpp"
#include "core/update/semver.hpp"
#include "core/update/update_manifest.hpp"

namespace {

using namespace korvex;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "update_formats: %s\n", what);
    std::abort();
  }
}

std::string encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

void semver(std::string_view text) {
  const auto version = Semver::parse(text);
  if (!version) return;
  const auto again = Semver::parse(version->to_string());
  check(again && again->to_string() == version->to_string(), "semver does not round-trip");
  check(compare_precedence(*version, *again) == std::strong_ordering::equal, "semver precedence is not reflexive");
}

void date(std::string_view text) {
  const auto parsed = parse_rfc3339(text);
  if (!parsed) return;
  const auto written = format_rfc3339(parsed.value());
  check(written.ok(), "a parsed date cannot be written");
  const auto reread = parse_rfc3339(written.value());
  check(reread && format_rfc3339(reread.value()).value() == written.value(), "RFC 3339 does not round-trip");
}

void base64(std::string_view text) {
  const auto decoded = base64_decode(text);
  if (decoded) check(encode(decoded.value()) == text, "base64 accepted a non-canonical text");
}

void minisign(std::string_view text) {
  // The input as the key file, then as the signature file, each checked
  // against the other when both parse.
  const std::string file = encode(text);
  const auto key = parse_minisign_public_key(file);
  const auto signature = parse_minisign_signature(file);
  if (key && signature) {
    const auto data = reinterpret_cast<const std::uint8_t*>(text.data());
    (void)verify_minisign(key.value(), signature.value(), std::span(data, text.size()));
  }
}

void manifest(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return;
  const auto parsed = parse_update_manifest(document);
  if (!parsed) return;
  const auto keys = update_platform_keys(kUpdateTarget, kUpdateArch, BundleType::deb, std::nullopt);
  const auto download = pick_update_download(parsed.value(), keys);
  check(download.ok() || !parsed.value().flat, "a flat manifest has no download");
  const auto record = update_record(1, "0.1.4", parsed.value(), document);
  check(record.ok(), "a valid manifest gives no record");
  check(record.value()["rawJson"] == document, "the record changes the manifest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: semver(input); break;
    case 1: date(input); break;
    case 2: base64(input); break;
    case 3: minisign(input); break;
    case 4: manifest(input); break;
  }
  return 0;
}
