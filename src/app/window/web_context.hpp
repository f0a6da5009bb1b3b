#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/glib_handles.hpp"

namespace korvex {

// The process's one web context, keeping the web view's data (storage,
// cookies, cache) in a directory named after the application identifier.
GObjectPtr<WebKitWebContext> create_web_context(std::string_view identifier);

}  // namespace korvex
