#include "platform/update/update_download.hpp"

#include <algorithm>

#include "core/update/minisign.hpp"
#include "core/update/update_offer.hpp"
#include "platform/net/http_client.hpp"

namespace korvex {
namespace {

// Room is made for the announced size up front; an absurd announcement only
// reserves this much (the pages are only taken as bytes arrive).
constexpr std::uint64_t kMaxReserve = std::uint64_t{1} << 31;

Error too_large(std::uint64_t max_bytes) {
  return make_error("the update package is larger than " + std::to_string(max_bytes >> 20) + " MiB");
}

}  // namespace

Result<PackageBuffer> download_update(const FoundUpdate& update, const DownloadObserver& observer,
                                      GCancellable* cancellable, std::uint64_t max_bytes) {
  // Also checked by the check; a kept update must not have changed since.
  if (!is_https_url(update.download.url))
    return make_error("the update's download address must use https: " + update.download.url);
  PackageBuffer package;
  bool announced = false;
  bool refused = false;
  std::optional<std::uint64_t> content_length;
  const HttpRequest request{.url = update.download.url,
                            .headers = update.options.headers,
                            .default_accept = "application/octet-stream",
                            .proxy = update.options.proxy,
                            .timeout_seconds = update.options.timeout_seconds};
  const HttpSink sink{
      .on_start =
          [&](const HttpResponse& response) {
            content_length = response.content_length;
            // An announced size over the limit is refused before any byte.
            const bool success = response.status >= 200 && response.status <= 299;
            refused = success && content_length && *content_length > max_bytes;
            return success && !refused;
          },
      .on_chunk =
          [&](std::span<const std::uint8_t> chunk) -> Status {
            if (package.size() + chunk.size() > max_bytes) return too_large(max_bytes);
            if (!announced) {
              announced = true;
              if (content_length) package.reserve(static_cast<std::size_t>(std::min(*content_length, kMaxReserve)));
              if (observer.started) observer.started(content_length);
            }
            if (observer.progress) observer.progress(chunk.size());
            package.append(chunk);
            return Done{};
          }};
  auto response = http_get(request, sink, cancellable);
  if (!response) return response.error();
  if (refused) return too_large(max_bytes);
  if (response.value().status < 200 || response.value().status > 299) {
    std::string status = std::to_string(response.value().status);
    if (!response.value().reason.empty()) status += " " + response.value().reason;
    return make_error("Download request failed with status: " + status);
  }
  if (observer.finished) observer.finished();
  return package;
}

Status verify_update(std::span<const std::uint8_t> package, std::string_view signature_base64,
                     std::string_view pubkey_base64) {
  auto key = parse_minisign_public_key(pubkey_base64);
  if (!key) return key.error();
  auto signature = parse_minisign_signature(signature_base64);
  if (!signature) return signature.error();
  return verify_minisign(key.value(), signature.value(), package);
}

}  // namespace korvex
