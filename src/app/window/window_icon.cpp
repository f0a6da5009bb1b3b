#include "app/window/window_icon.hpp"

#include <gio/gio.h>

#include "platform/glib_handles.hpp"
#include "platform/page/page_assets.hpp"

namespace korvex {

// Generated at build time from icons/32x32.png.
std::span<const EmbeddedAsset> embedded_window_icon();

GdkPixbuf* window_icon_pixbuf() {
  const auto png = PageAssets(embedded_window_icon()).read("/32x32.png");
  if (!png) return nullptr;
  GBytesPtr bytes(g_bytes_new(png.value().data(), png.value().size()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  // A picture that does not decode leaves the window with the desktop's
  // default icon rather than stopping the start.
  return gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr);
}

}  // namespace korvex
