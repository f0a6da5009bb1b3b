#include "core/update/update_offer.hpp"

#include <cctype>

namespace korvex {

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

Result<std::optional<UpdateOffer>> offer_update(UpdateManifest manifest, nlohmann::json raw, const Semver& current,
                                                Downgrades downgrades, const std::vector<std::string>& keys) {
  if (!offers_update(manifest.version, current, downgrades)) return std::optional<UpdateOffer>{};
  auto download = pick_update_download(manifest, keys);
  if (!download) return download.error();
  if (!is_https_url(download.value().url))
    return make_error("the update's download address must use https: " + download.value().url);
  return std::optional<UpdateOffer>(UpdateOffer{std::move(manifest), std::move(download).value(), std::move(raw)});
}

}  // namespace korvex
