#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/result.hpp"
#include "platform/package_buffer.hpp"
#include "platform/update_check.hpp"

namespace korvex {

// Progress of one download, reported from the downloading thread in order.
struct DownloadObserver {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// The whole package, in memory. Blocks on the network: workers only.
[[nodiscard]] Result<PackageBuffer> download_update(const FoundUpdate& update,
                                                                const DownloadObserver& observer);

// Checks the package against the signature the manifest gave and the
// public key built into the program (both base64 of minisign files).
[[nodiscard]] Status verify_update(std::span<const std::uint8_t> package, std::string_view signature_base64,
                                   std::string_view pubkey_base64);

}  // namespace korvex
