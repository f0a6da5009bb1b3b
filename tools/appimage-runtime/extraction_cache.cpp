/*
 * Decides where an extraction goes, which old entries no longer serve and whether the file system
 * has room. The functions keep no state and touch no files: settings, names and statvfs figures
 * come in as arguments.
 */
#include "extraction_cache.hpp"

#include <algorithm>

namespace korvex::appimage {

namespace {

bool is_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string megabytes(std::uint64_t bytes) {
  // Rounds up in units of 1048576 bytes: 0 gives 0 MB, 1 gives 1 MB and 1048577 gives 2 MB.
  return std::to_string((bytes >> 20) + ((bytes & ((1 << 20) - 1)) != 0 ? 1 : 0)) + " MB";
}

}  // namespace

Result<CachePlace> cache_root(const std::optional<std::string>& xdg_cache_home,
                              const std::optional<std::string>& home) {
  // A relative XDG_CACHE_HOME counts as unset: it would name a different place from every working directory.
  if (xdg_cache_home && xdg_cache_home->starts_with('/')) return CachePlace{*xdg_cache_home, "appimage-extracted"};
  // An empty or relative HOME is passed over too, so a returned base is an absolute path.
  if (home && home->starts_with('/')) return CachePlace{*home, ".cache/appimage-extracted"};
  return make_error("neither XDG_CACHE_HOME nor HOME names a directory to extract into");
}

bool is_leftover_entry(std::string_view name) {
  constexpr std::string_view source_suffix = ".source";
  constexpr std::string_view partial_prefix = ".partial-";
  // Twelve digits match the suffix make_unique_directory_at appends, two for each of its six
  // random bytes.
  if (name.starts_with(run_prefix)) return is_hex(name.substr(run_prefix.size()), 12);
  // A bare ".source" leaves an empty name, which fails the length test.
  if (name.ends_with(source_suffix)) return is_hex(name.substr(0, name.size() - source_suffix.size()), 64);
  if (name.starts_with(partial_prefix)) return name.size() == partial_prefix.size() + 6;
  return is_hex(name, 64);
}

Status check_fits(const ExtractionNeeds& needs, const struct statvfs& space, const std::string& destination_name) {
  // A twentieth of the free room stays free, for the program and everything else.
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  // With 1000 bytes free, 950 may be used; below 20 the division gives 0 and nothing is held back.
  if (needs.bytes > free_bytes - free_bytes / 20) {
    return make_error("the image's files need " + megabytes(needs.bytes) + ", more than the " + megabytes(free_bytes) +
                      " free in " + destination_name + " allow");
  }
  // File systems that have no inode limit report none.
  if (space.f_files != 0 && needs.entries > space.f_favail - space.f_favail / 20) {
    return make_error("the image holds " + std::to_string(needs.entries) + " files, more than " + destination_name +
                      " has room for");
  }
  return Done{};
}

}  // namespace korvex::appimage
