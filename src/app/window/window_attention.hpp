#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib_handles.hpp"

namespace korvex {

// Pauses the page's decorative endless animations (elements the page marks
// with `data-korvex-decorative`) while nobody looks at the window: while it is
// not the active window, or is minimised or hidden. They resume as they were
// when it becomes active again. A window left open all day behind others then
// costs no redraws.
//
// The page is told through a style sheet of the user level, added to and
// removed from its documents; it applies only to top-frame documents of the
// page origin. Nothing is callable and nothing runs in the page, so no other
// document can set, read or fake the state. Main thread only.
class WindowAttention {
 public:
  WindowAttention(GtkWindow* window, WebKitUserContentManager* content);
  WindowAttention(const WindowAttention&) = delete;
  WindowAttention& operator=(const WindowAttention&) = delete;
  ~WindowAttention();

 private:
  static void on_active_changed(GObject*, GParamSpec*, gpointer self) noexcept;
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) noexcept;
  static void on_mapped_changed(GtkWidget*, gpointer self) noexcept;
  void update();

  GtkWindow* m_window;  // weak: cleared when the window goes
  GObjectPtr<WebKitUserContentManager> m_content;
  OwnedHandle<WebKitUserStyleSheet, webkit_user_style_sheet_unref> m_pause;
  bool m_paused = false;
};

}  // namespace korvex
