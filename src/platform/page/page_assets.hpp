#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// One file of the built page as it is stored in the executable.
struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/..."
  std::span<const unsigned char> compressed;
  std::size_t decompressed_size;
};

// The table compiled into the executable (generated at build time).
std::span<const EmbeddedAsset> embedded_page_assets();

// Read access to an asset table. Files are decompressed on every read; there
// is no cache, as each page load asks for each file once.
class PageAssets {
 public:
  explicit PageAssets(std::span<const EmbeddedAsset> table) : m_table(table) {}

  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
  [[nodiscard]] Result<std::string> read(std::string_view key) const;

 private:
  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> m_table;
};

}  // namespace korvex
