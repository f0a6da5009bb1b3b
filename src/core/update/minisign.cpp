#include "core/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text/base64.hpp"
#include "core/page/asset_resolution.hpp"

namespace korvex {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

[[nodiscard]] Result<std::string> decode_file(std::string_view base64_file) {
  auto decoded = base64_decode(base64_file);
  if (!decoded) return decoded;
  if (utf8_lossy(decoded.value()) != decoded.value()) return make_error("the minisign data is not UTF-8 text");
  return decoded;
}

// Lines as a text reader splits them: "\n" ends a line and a "\r" before it
// is dropped; a final line without "\n" still counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, std::string_view bytes) {
  std::memcpy(target.data(), bytes.data(), N);
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
  auto file = decode_file(base64_file);
  if (!file) return file.error();
  const auto lines = lines_of(file.value());
  if (lines.size() < 2) return make_error(std::string(kInvalidEncoding));
  auto line = base64_decode(lines[1]);
  if (!line) return line.error();
  const std::string& bytes = line.value();
  if (bytes.size() != 42) return make_error(std::string(kInvalidEncoding));
  if (bytes.compare(0, 2, "Ed") != 0) return make_error("Unexpected signature algorithm");
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(bytes).substr(2, 8));
  copy_into(key.key, std::string_view(bytes).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
  auto file = decode_file(base64_file);
  if (!file) return file.error();
  const auto lines = lines_of(file.value());
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) return make_error(std::string(kInvalidEncoding));
  auto line = base64_decode(lines[1]);
  if (!line) return line.error();
  const std::string& bytes = line.value();
  if (bytes.size() != 74) return make_error(std::string(kInvalidEncoding));
  MinisignSignature signature;
  if (bytes.compare(0, 2, "ED") == 0) signature.prehashed = true;
  else if (bytes.compare(0, 2, "Ed") != 0)
    return make_error("This signature algorithm is not supported by this implementation");
  copy_into(signature.key_id, std::string_view(bytes).substr(2, 8));
  copy_into(signature.signature, std::string_view(bytes).substr(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global) return global.error();
  if (global.value().size() != 64) return make_error(std::string(kInvalidEncoding));
  copy_into(signature.global_signature, global.value());
  return signature;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
  if (sodium_init() < 0) return make_error(std::string(kSignatureFailed));
  if (key.key_id != signature.key_id) return make_error(std::string(kDifferentKey));

  int verified;
  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return make_error(std::string(kSignatureFailed));

  // The trusted comment is only trusted because this signature covers it
  // together with the file's signature.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0)
    return make_error(std::string(kSignatureFailed));
  return Done{};
}

}  // namespace korvex
