#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/glib_handles.hpp"

namespace korvex {

// The proxy the updater's requests go through: the caller's own proxy when
// given; else the standard variables (https_proxy, http_proxy, all_proxy and
// no_proxy, lower or upper case) whenever one is set; else nothing, which
// leaves the desktop's proxy settings in force as the web view uses them.
[[nodiscard]] GObjectPtr<GProxyResolver> updater_proxy_resolver(const std::optional<std::string>& proxy);

}  // namespace korvex
