#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/glib_handles.hpp"
#include "platform/sandbox/bubblewrap_probe.hpp"

namespace korvex {

// The process's one web context, keeping the web view's data (storage,
// cookies, cache) in a directory named after the application identifier.
// Where bubblewrap can build it, the web processes run in the engine's
// sandbox, which gives them no file of the user beyond what the engine itself
// binds; the page needs none.
GObjectPtr<WebKitWebContext> create_web_context(std::string_view identifier, SandboxSupport sandbox);

}  // namespace korvex
