#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace korvex {

// The compiled-in 32 x 32 window icon, or null if it does not decode; the
// caller owns the returned reference.
GdkPixbuf* window_icon_pixbuf();

}  // namespace korvex
