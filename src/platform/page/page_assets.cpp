#include "platform/page/page_assets.hpp"

#include <algorithm>

#include "platform/page/brotli.hpp"

namespace korvex {

const EmbeddedAsset* PageAssets::find(std::string_view key) const {
  // The generated table is sorted by key.
  const auto it = std::lower_bound(m_table.begin(), m_table.end(), key,
                                   [](const EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
  return it != m_table.end() && it->key == key ? &*it : nullptr;
}

Result<std::string> PageAssets::read(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  if (!asset) return make_error("asset not found: " + std::string(key));
  return brotli_decompress(asset->compressed, asset->decompressed_size);
}

}  // namespace korvex
