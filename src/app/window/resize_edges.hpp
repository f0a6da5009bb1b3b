#pragma once

#include <gtk/gtk.h>

#include <array>

#include "app/window/resize_bands.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {

// Lets the user resize the undecorated window by its edges and corners: no
// window manager or compositor draws borders for it. Input-only windows lie
// over the border of the web view, each with its direction's resize cursor;
// a primary press on one hands the resize to the window system. They take
// no part while the window is maximised or fullscreen, and being native they
// work whether or not the page loaded.
//
// Attach it once the web view is inside the window; main thread only.
class ResizeEdges {
 public:
  ResizeEdges(GtkWindow* window, GtkWidget* view);
  ResizeEdges(const ResizeEdges&) = delete;
  ResizeEdges& operator=(const ResizeEdges&) = delete;
  ~ResizeEdges();

 private:
  static void on_view_realize(GtkWidget*, gpointer self) noexcept;
  static void on_view_map(GtkWidget*, gpointer self) noexcept;
  static void on_view_unrealize(GtkWidget*, gpointer self) noexcept;
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) noexcept;
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) noexcept;
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) noexcept;
  void create_surfaces();
  void destroy_surfaces();
  void place();
  void show_or_hide();

  GtkWindow* m_window;  // weak: cleared when the window goes
  GtkWidget* m_view;    // weak: cleared when the view goes
  std::array<GObjectPtr<GdkWindow>, std::tuple_size_v<ResizeBands>> m_surfaces;
  ResizeBands m_bands;
};

}  // namespace korvex
