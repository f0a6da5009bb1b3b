/*
 * Answers the page's title bar requests by acting on the GTK main window. The request name is
 * looked up in a fixed list by offers and matched again by the branches in call, which asks the
 * host for the window each time. Queries reply with a value, commands with null, and a missing
 * window fails the request.
 */
#include "app/services/window_service.hpp"

#include <array>

namespace korvex {
namespace {

// Each name here needs its own branch in call: one without it would reach the final null reply and
// look like a success.
constexpr std::array<std::string_view, 9> kOperations = {
    "minimize",     "toggle_maximize", "close", "start_dragging", "internal_toggle_maximize",
    "is_maximized", "is_minimized",    "title", "inner_size"};

bool is_maximized(GtkWindow* window) { return gtk_window_is_maximized(window); }

// The iconified state belongs to the GdkWindow, which exists only once the widget is realized;
// until then the answer is false.
bool is_minimized(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

void toggle_maximize(GtkWindow* window) {
  if (is_maximized(window)) gtk_window_unmaximize(window);
  else gtk_window_maximize(window);
}

}  // namespace

bool WindowService::offers(std::string_view operation) const {
  for (auto known : kOperations)
    if (known == operation) return true;
  return false;
}

void WindowService::call(std::string_view operation, const nlohmann::json&, BridgeReply reply) {
  GtkWindow* window = m_host.main_window();
  if (!window) {
    reply.fail("window not found");
    return;
  }
  if (operation == "minimize") {
    gtk_window_iconify(window);
  } else if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
    toggle_maximize(window);
  } else if (operation == "start_dragging") {
    m_host.begin_window_drag();
  } else if (operation == "is_maximized") {
    reply.succeed(is_maximized(window));
    return;
  } else if (operation == "is_minimized") {
    reply.succeed(is_minimized(window));
    return;
  } else if (operation == "title") {
    reply.succeed(gtk_window_get_title(window));
    return;
  } else if (operation == "inner_size") {
    // The child's allocation is the page area in GTK's logical pixels: at a display scale of 2, a
    // width of 800 covers 1600 device pixels.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    reply.succeed({{"width", gtk_widget_get_allocated_width(child)},
                   {"height", gtk_widget_get_allocated_height(child)}});
    return;
  } else if (operation == "close") {
    // Answer first: closing ends the page that would receive the answer.
    reply.succeed(nullptr);
    gtk_window_close(window);
    return;
  }
  reply.succeed(nullptr);
}

}  // namespace korvex
