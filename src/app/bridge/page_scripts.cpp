#include "app/bridge/page_scripts.hpp"

#include "core/bridge/permissions.hpp"

namespace korvex::page_scripts {

// Defined in the translation unit generated from scripts/*.js.
extern const std::string_view kBridgeBootstrapSource;
extern const std::string_view kDragRegionSource;
extern const std::string_view kOpenLinksSource;

namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string bridge_bootstrap(std::string_view invocation_key) {
  std::string script(kBridgeBootstrapSource);
  replace_all(script, "@HANDLER_NAME@", kBridgeHandlerName);
  replace_all(script, "@FETCH_CHANNEL_DATA@", kChannelFetchCommand);
  // Z85 uses neither quotes nor backslashes, so the key is safe in a literal.
  replace_all(script, "@INVOKE_KEY@", invocation_key);
  return script;
}

std::string_view drag_region() { return kDragRegionSource; }

std::string_view open_links() { return kOpenLinksSource; }

}  // namespace korvex::page_scripts
