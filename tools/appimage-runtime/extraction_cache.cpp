#include "extraction_cache.hpp"

#include <algorithm>

namespace korvex::appimage {

std::string extraction_name(std::span<const unsigned char> digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string name;
  name.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    name.push_back(hex[byte >> 4]);
    name.push_back(hex[byte & 0x0f]);
  }
  return name;
}

Result<std::string> cache_root(const std::optional<std::string>& xdg_cache_home,
                               const std::optional<std::string>& home) {
  // A relative XDG_CACHE_HOME counts as unset: it would name a different place from every working directory.
  if (xdg_cache_home && xdg_cache_home->starts_with('/')) return *xdg_cache_home + "/appimage-extracted";
  if (home && home->starts_with('/')) return *home + "/.cache/appimage-extracted";
  return make_error("neither XDG_CACHE_HOME nor HOME names a directory to extract into");
}

bool is_superseded(const std::string& entry_name, const std::string& entry_source, const std::string& current_name,
                   const std::string& image_path) {
  const bool digest_name = entry_name.size() == current_name.size() &&
                           std::all_of(entry_name.begin(), entry_name.end(),
                                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  return digest_name && entry_name != current_name && entry_source == image_path;
}

}  // namespace korvex::appimage
