#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace korvex {

// Test builds only: lets WebKitWebDriver drive the program. Must be called
// before any web view exists; the driver's session is handed the main view.
void enable_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace korvex
