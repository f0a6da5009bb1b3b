#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/update/semver.hpp"
#include "core/update/update_manifest.hpp"

namespace korvex {

// A manifest that offers an update this program can take: the manifest, the
// download picked for this program and the document as received.
struct UpdateOffer {
  UpdateManifest manifest;
  UpdateDownload download;
  nlohmann::json raw;
};

// Decides on a valid manifest: nothing when it offers no update, else the
// offer with its download. A download address that is not https is refused
// here, so the page is never offered an update that could be swapped in
// transit.
[[nodiscard]] Result<std::optional<UpdateOffer>> offer_update(UpdateManifest manifest, nlohmann::json raw,
                                                              const Semver& current, Downgrades downgrades,
                                                              const std::vector<std::string>& keys);

// True when `url` starts with the scheme "https:" (in any case).
bool is_https_url(std::string_view url);

}  // namespace korvex
