#pragma once

#include <webkit2/webkit2.h>

#include "platform/page/page_assets.hpp"

namespace korvex {

// Serves the embedded page under the page origin: path lookup with its
// fallbacks, content type, and the same headers on every answer.
class PageScheme {
 public:
  explicit PageScheme(const PageAssets& assets) : m_assets(assets) {}

  // Registers the handler on `context` and marks the scheme secure and
  // CORS-enabled so the page is a secure context that may fetch its own origin.
  void install(WebKitWebContext* context);

 private:
  void answer(WebKitURISchemeRequest* request) const;

  const PageAssets& m_assets;
};

}  // namespace korvex
