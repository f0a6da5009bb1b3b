#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace korvex {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in order; one Accept replaces the default
  std::string default_accept;
  std::optional<std::string> proxy;           // else the standard proxy variables, else the desktop's settings
  std::optional<double> timeout_seconds;      // a limit on the whole request, clamped to a sane range
};

struct HttpResponse {
  long status = 0;
  std::string reason;                         // "Not Found"
  std::optional<std::uint64_t> content_length;
};

// Receives the body as it arrives. `on_start` runs once, after the final
// response's headers and before any chunk; returning false there ends the
// request without an error (the body is not wanted). An error from
// `on_chunk` stops the transfer and is the request's result.
struct HttpSink {
  std::function<bool(const HttpResponse&)> on_start;
  std::function<Status(std::span<const std::uint8_t>)> on_chunk;
};

// How long the server may keep a connection attempt or a read waiting, and
// the slowest transfer accepted over a window of that length.
inline constexpr unsigned kHttpIoTimeoutSeconds = 30;
inline constexpr std::uint64_t kHttpLowSpeedBytesPerSecond = 1024;
// The range a caller's time limit is clamped to.
inline constexpr double kHttpMinTimeoutSeconds = 1;
inline constexpr double kHttpMaxTimeoutSeconds = 3600;

// A GET over HTTPS with its own session: certificate and host name always
// verified against the updater's trusted authorities, no content decoding
// (the bytes are the signed bytes), at most 10 redirects and none away from
// https. A transport failure is the error; any final status is a response.
// Blocks: workers only. Cancelling `cancellable` ends it with an error.
[[nodiscard]] Result<HttpResponse> http_get(const HttpRequest& request, const HttpSink& sink,
                                            GCancellable* cancellable = nullptr);

}  // namespace korvex
