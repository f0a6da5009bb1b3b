#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace korvex {

// Once per process, on the main thread, before any worker makes a request.
void http_global_init();

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in order; one Accept replaces the default
  std::string default_accept;
  std::optional<std::string> proxy;           // else the standard proxy variables
  std::optional<double> timeout_seconds;      // else no limit
};

struct HttpResponse {
  long status = 0;
  std::string reason;                         // "Not Found"
  std::optional<std::uint64_t> content_length;
};

// Receives the body as it arrives. `on_start` runs once, after the final
// response's headers and before any chunk; returning false there stops the
// transfer without an error (the body is not wanted).
struct HttpSink {
  std::function<bool(const HttpResponse&)> on_start;
  std::function<void(std::span<const std::uint8_t>)> on_chunk;
};

// A GET over HTTPS with certificate and host name always verified, trusting
// the authorities in SSL_CERT_FILE / SSL_CERT_DIR or the system's defaults.
// A transport failure is the error; any status is a response.
[[nodiscard]] Result<HttpResponse> http_get(const HttpRequest& request, const HttpSink& sink);

// The standard reason phrase of a status, for responses that carry none.
std::string_view http_reason_phrase(long status);

}  // namespace korvex
