/*
 * Serves the page's assets to WebKit through a custom URI scheme. Once installed on a context,
 * each request is turned into an asset path, resolved to a stored key, read, given a content type
 * and sent as an in-memory stream. Failures take the same route with status 500 and a plain text
 * message, so they carry the same set of headers.
 */
#include "app/window/page_scheme.hpp"

#include <memory>
#include <string>

#include "app/bridge/page_origin.hpp"
#include "core/page/asset_resolution.hpp"
#include "core/page/content_type.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {
namespace {

void respond(WebKitURISchemeRequest* request, guint status, std::string_view content_type, std::string body) {
  // The bytes stay owned by a heap string until WebKit has read the stream.
  auto owned = std::make_unique<std::string>(std::move(body));
  // Size and pointer are taken before release() empties the unique_ptr. The string object itself
  // stays where it is on the heap, so the pointer remains valid until the free function deletes
  // it.
  const gsize size = owned->size();
  const char* data = owned->data();
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      data, size, [](gpointer text) noexcept { delete static_cast<std::string*>(text); }, owned.release()));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string origin(kPageOrigin);
  // Names the page's own origin rather than a wildcard, so other origins are not granted access to
  // the answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// WebKit keeps the raw pointer to this object with no destroy notify, so the PageScheme has to
// outlive every request made through the context.
void PageScheme::install(WebKitWebContext* context) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) noexcept {
        static_cast<const PageScheme*>(self)->answer(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void PageScheme::answer(WebKitURISchemeRequest* request) const {
  const std::string path = asset_path_for_uri(webkit_uri_scheme_request_get_uri(request), kPageOrigin);
  // The lookup probes the store through the callback, and the key it settles on may differ from
  // the requested path.
  const auto key = resolve_asset_key(path, [this](std::string_view k) { return m_assets.contains(k); });
  if (!key) {
    respond(request, 500, "text/plain", "asset not found: " + path);
    return;
  }
  auto bytes = m_assets.read(*key);
  if (!bytes) {
    respond(request, 500, "text/plain", bytes.error().message);
    return;
  }
  // The type comes from the requested path and the content, while the UTF-8 step below goes by the
  // resolved key. It has to be worked out before the bytes are moved into the body.
  const std::string_view type = asset_content_type(path, bytes.value());
  // Documents go out as UTF-8 text exactly as stored: no policy is configured,
  // so nothing (nonces, hashes) is injected.
  std::string body = key->ends_with(".html") ? utf8_lossy(bytes.value()) : std::move(bytes).value();
  respond(request, 200, type, std::move(body));
}

}  // namespace korvex
