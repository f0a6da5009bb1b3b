#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "core/config/app_config.hpp"
#include "core/config/compositing_choice.hpp"

namespace korvex {

class ResizeEdges;

enum class AutomationMode { Off, On };

// The one undecorated window and its web view, built from the window record.
class MainWindow {
 public:
  MainWindow(const config::WindowConfig& config, WebKitWebContext* context,
             WebKitUserContentManager* content, AutomationMode automation, CompositingPolicy compositing,
             std::function<void()> on_destroyed);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Null once the user or the page has closed the window.
  [[nodiscard]] GtkWindow* window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }
  [[nodiscard]] WebKitWebView* view() const { return m_view; }

  void load(const char* uri);
  void show();
  // Lets the window move with the pointer from the press being held on the
  // page, once the pointer has moved past the toolkit's drag threshold: a
  // window manager that took the pointer at the press would swallow the
  // second press of a double press.
  void arm_move_drag();

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) noexcept;
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) noexcept;
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) noexcept;
  bool past_drag_threshold(gdouble root_x, gdouble root_y) const;
  void begin_move_drag();
  static void on_destroy(GtkWidget*, gpointer self) noexcept;

  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  std::function<void()> m_on_destroyed;
  std::unique_ptr<ResizeEdges> m_resize_edges;  // null when the window is not resizable
  struct LastPress {
    guint button = 0;
    gint root_x = 0, root_y = 0;
    guint32 time = GDK_CURRENT_TIME;
  } m_last_press;
  bool m_move_armed = false;
};

}  // namespace korvex
