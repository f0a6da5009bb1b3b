#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace korvex {

// Watches the view's web process. When it dies (a crash, the out-of-memory
// killer) the page is loaded again; when it dies a second time within a short
// time, a native message offers to try again or to quit, since the
// undecorated window has no controls of its own without its page.
// Main thread only.
class WebProcessWatch {
 public:
  WebProcessWatch(WebKitWebView* view, GtkWindow* window, std::function<void()> reload,
                  std::function<void()> quit);
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;
  ~WebProcessWatch();

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) noexcept;
  static void on_response(GtkDialog* dialog, gint response, gpointer self) noexcept;
  void ask_user();

  WebKitWebView* m_view;  // weak: cleared when the view goes
  GtkWindow* m_window;    // weak: cleared when the window goes
  std::function<void()> m_reload;
  std::function<void()> m_quit;
  gint64 m_last_death = 0;  // monotonic microseconds; 0 before the first
  GtkWidget* m_dialog = nullptr;
};

}  // namespace korvex
