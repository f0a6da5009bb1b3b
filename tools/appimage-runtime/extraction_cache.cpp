#include "extraction_cache.hpp"

#include <algorithm>

namespace korvex::appimage {

namespace {

bool is_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Result<std::string> cache_root(const std::optional<std::string>& xdg_cache_home,
                               const std::optional<std::string>& home) {
  // A relative XDG_CACHE_HOME counts as unset: it would name a different place from every working directory.
  if (xdg_cache_home && xdg_cache_home->starts_with('/')) return *xdg_cache_home + "/appimage-extracted";
  if (home && home->starts_with('/')) return *home + "/.cache/appimage-extracted";
  return make_error("neither XDG_CACHE_HOME nor HOME names a directory to extract into");
}

bool is_leftover_entry(std::string_view name) {
  constexpr std::string_view source_suffix = ".source";
  constexpr std::string_view partial_prefix = ".partial-";
  if (name.starts_with(run_prefix)) return is_hex(name.substr(run_prefix.size()), 12);
  if (name.ends_with(source_suffix)) return is_hex(name.substr(0, name.size() - source_suffix.size()), 64);
  if (name.starts_with(partial_prefix)) return name.size() == partial_prefix.size() + 6;
  return is_hex(name, 64);
}

}  // namespace korvex::appimage
