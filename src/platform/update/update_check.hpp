#pragma once

#include <gio/gio.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/update/bundle_type.hpp"
#include "core/base/result.hpp"
#include "core/update/update_manifest.hpp"

namespace korvex {

// The optional request settings a caller may give the check; the download
// of a found update uses the same ones.
struct UpdateRequestOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<double> timeout_seconds;
  std::optional<std::string> proxy;
  std::optional<std::string> target;  // a platform key replacing the computed ones
  Downgrades downgrades = Downgrades::refused;
};

// Reads the options from a call's arguments; anything malformed is an error.
[[nodiscard]] Result<UpdateRequestOptions> update_options_from_args(const nlohmann::json& args);

struct UpdateCheckInput {
  std::vector<std::string> endpoints;
  std::string current_version;
  BundleType bundle = BundleType::unknown;
};

struct FoundUpdate {
  UpdateManifest manifest;
  UpdateDownload download;
  nlohmann::json raw;
  UpdateRequestOptions options;
};

// Asks each endpoint in turn; nothing when no newer version is published.
// Blocks on the network: workers only. Cancelling `cancellable` ends it.
[[nodiscard]] Result<std::optional<FoundUpdate>> check_for_update(const UpdateCheckInput& input,
                                                                  const UpdateRequestOptions& options,
                                                                  GCancellable* cancellable = nullptr);

}  // namespace korvex
