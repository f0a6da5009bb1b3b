#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/bundle_type.hpp"
#include "core/base/result.hpp"
#include "core/update/rfc3339.hpp"
#include "core/update/semver.hpp"

namespace korvex {

// One downloadable package and its minisign signature (base64 of the file).
struct UpdateDownload {
  std::string url;
  std::string signature;
};

// The update endpoint's answer, validated.
struct UpdateManifest {
  Semver version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Either per-platform downloads or the flat one; exactly one is set.
  std::optional<std::map<std::string, UpdateDownload, std::less<>>> platforms;
  std::optional<UpdateDownload> flat;
};

// The failure text is the manifest's format error.
[[nodiscard]] Result<UpdateManifest> parse_update_manifest(const nlohmann::json& document);

// Platform keys in lookup order: "<target>-<arch>-<bundle>" (only for a known
// bundle type), then "<target>-<arch>". A caller-given key replaces both.
std::vector<std::string> update_platform_keys(std::string_view target, std::string_view arch, BundleType bundle,
                                              const std::optional<std::string>& key_override);

// The flat download, or the entry of the first key present; else the text
// naming every key tried.
[[nodiscard]] Result<UpdateDownload> pick_update_download(const UpdateManifest& manifest,
                                                          const std::vector<std::string>& keys);

enum class Downgrades { refused, allowed };

// Newer by precedence; with downgrades allowed, any different version.
bool offers_update(const Semver& published, const Semver& current, Downgrades downgrades);

struct EndpointValues {
  std::string_view current_version;
  std::string_view target;
  std::string_view arch;
  std::string_view bundle_type;
};

// Fills the endpoint's "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}" placeholders, written with encoded braces or plain.
std::string expand_update_endpoint(std::string_view endpoint, const EndpointValues& values);

// The record the page receives for a found update.
[[nodiscard]] Result<nlohmann::json> update_record(std::uint64_t rid, std::string_view current_version,
                                                   const UpdateManifest& manifest, const nlohmann::json& raw);

inline constexpr std::string_view kUpdateTarget = "linux";
inline constexpr std::string_view kUpdateArch = "x86_64";

}  // namespace korvex
