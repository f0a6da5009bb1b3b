#include "platform/http_client.hpp"

#include "core/environment.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "core/app_config.hpp"

namespace korvex {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

struct Transfer {
  const HttpSink* sink = nullptr;
  HttpResponse response;
  bool started = false;
  bool stopped = false;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Each response (redirects included) starts with its status line; only the
// last one's fields survive.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->response.reason.clear();
    transfer->response.content_length.reset();
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (first != std::string_view::npos) {
      const auto code = line.substr(first + 1, 3);
      long status = 0;
      if (std::from_chars(code.data(), code.data() + code.size(), status).ec == std::errc{})
        transfer->response.status = status;
    }
    if (second != std::string_view::npos) transfer->response.reason = std::string(trim(line.substr(second + 1)));
  } else if (iequals_prefix(line, "content-length:")) {
    const auto value = trim(line.substr(15));
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc{} && end == value.data() + value.size() && !value.empty())
      transfer->response.content_length = length;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    if (!transfer->started) {
      transfer->started = true;
      if (transfer->sink->on_start && !transfer->sink->on_start(transfer->response)) {
        transfer->stopped = true;
        return CURL_WRITEFUNC_ERROR;
      }
    }
    if (transfer->sink->on_chunk)
      transfer->sink->on_chunk(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
  } catch (...) {
    // Out of memory while buffering: the transfer fails rather than unwinding into curl.
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

std::string env_or(const char* name, const char* fallback) {
  return environment_variable(name).value_or(fallback);
}

}  // namespace

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Result<HttpResponse> http_get(const HttpRequest& request, const HttpSink& sink) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error("the HTTP client could not be created");

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  bool has_accept = false;
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return make_error("invalid HTTP header `" + name + "`");
    if (iequals_prefix(name, "accept") && name.size() == 6) has_accept = true;
    add_header(name + ": " + value);
  }
  if (!has_accept) add_header("Accept: " + request.default_accept);

  // Handed to the client rather than written into the environment: other
  // threads of this process may be reading the environment at the same time.
  const std::string ca_file = env_or("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  const std::string ca_dir = env_or("SSL_CERT_DIR", "/etc/ssl/certs");
  const std::string user_agent = "korvexline-desktop-updater/" + std::string(config::app_config().version_text);

  Transfer transfer;
  transfer.sink = &sink;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir.c_str());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (request.proxy) curl_easy_setopt(h, CURLOPT_PROXY, request.proxy->c_str());
  if (request.timeout_seconds)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(*request.timeout_seconds * 1000.0));

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped)) {
    const std::string detail = error_text[0] ? error_text : curl_easy_strerror(code);
    return make_error("error sending request for url (" + request.url + "): " + detail);
  }
  if (transfer.response.reason.empty()) transfer.response.reason = std::string(http_reason_phrase(transfer.response.status));
  return transfer.response;
}

std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace korvex
