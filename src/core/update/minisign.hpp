#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Both take base64 of the whole minisign file, as the update settings and the
// manifest carry them.
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// Checks the key identifier, the signature over the data (or its hash) and the
// global signature over the signature and the trusted comment.
[[nodiscard]] Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                     std::span<const std::uint8_t> data);

inline constexpr std::string_view kSignatureFailed = "The signature verification failed";
inline constexpr std::string_view kDifferentKey = "The signature was created with a different key than the one provided";

}  // namespace korvex
