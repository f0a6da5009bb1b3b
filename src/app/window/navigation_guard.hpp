#pragma once

#include <webkit2/webkit2.h>

namespace korvex {

// Keeps the view on the page origin. Every navigation to another address is
// refused, and no new window is ever created; an address the user followed (a
// link, a dropped link) that passes the URL-opening pattern goes to the
// desktop's default program instead. Main thread only.
void guard_navigation(WebKitWebView* view);

}  // namespace korvex
