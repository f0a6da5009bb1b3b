#include "core/update/release_version.hpp"

#include <string>

#include "core/update/minisign.hpp"

namespace korvex {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Field by field, build metadata included: two builds of one version are
// still two different packages.
bool same_version(const Semver& a, const Semver& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.prerelease == b.prerelease &&
         a.build == b.build;
}

}  // namespace

Status check_signed_version(std::string_view trusted_comment, const Semver& offered) {
  if (!trusted_comment.starts_with(kReleaseCommentPrefix)) return Done{};
  std::string_view signed_text = trusted_comment.substr(kReleaseCommentPrefix.size());
  if (signed_text.empty()) return Done{};
  for (const char c : signed_text)
    if (is_space(c)) return Done{};
  // Read as the manifest's version is read, a leading "v" included.
  std::string_view version = signed_text;
  if (version.starts_with('v')) version.remove_prefix(1);
  const auto parsed = Semver::parse(version);
  if (parsed && same_version(*parsed, offered)) return Done{};
  return make_error("The package is signed as version " + std::string(signed_text) + " but offered as version " +
                    offered.to_string());
}

Status check_release_version(std::string_view signature_base64, const Semver& offered) {
  auto signature = parse_minisign_signature(signature_base64);
  if (!signature) return signature.error();
  return check_signed_version(signature.value().trusted_comment, offered);
}

}  // namespace korvex
