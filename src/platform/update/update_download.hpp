#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/base/result.hpp"
#include "platform/update/package_buffer.hpp"
#include "platform/update/update_check.hpp"

namespace korvex {

// Progress of one download, reported from the downloading thread in order.
struct DownloadObserver {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// The largest package the updater takes. The whole package is held in
// memory, so a body that never ends must end here.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;

// The whole package, in memory; no more than its Content-Length when one is
// given and never more than `max_bytes`. Blocks on the network: workers only.
// Cancelling `cancellable` ends it with an error.
[[nodiscard]] Result<PackageBuffer> download_update(const FoundUpdate& update, const DownloadObserver& observer,
                                                    GCancellable* cancellable = nullptr,
                                                    std::uint64_t max_bytes = kMaxPackageBytes);

// Checks the package against the signature the manifest gave and the
// public key built into the program (both base64 of minisign files).
[[nodiscard]] Status verify_update(std::span<const std::uint8_t> package, std::string_view signature_base64,
                                   std::string_view pubkey_base64);

}  // namespace korvex
