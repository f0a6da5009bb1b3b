#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// A semantic version (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]).
struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
  std::string build;                    // ignored by precedence

  static std::optional<Semver> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence as semantic versioning defines it: build metadata never counts.
std::strong_ordering compare_precedence(const Semver& a, const Semver& b);

}  // namespace korvex
