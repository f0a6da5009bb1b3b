/*
 * Builds the GTK window around a single web view and turns a press held on the page into a window
 * move. Button handlers record the latest press, arm_move_drag marks that a move is wanted, and
 * the move starts once the pointer is past the drag threshold, checked at arming and again on each
 * motion. Destroying the window clears both widget pointers and then tells the owner through a
 * callback.
 */
#include "app/window/main_window.hpp"

#include <cstdlib>

#include "app/window/resize_edges.hpp"
#include "app/window/window_icon.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {

MainWindow::MainWindow(const config::WindowConfig& config, WebKitWebContext* context,
                       WebKitUserContentManager* content, AutomationMode automation,
                       CompositingPolicy compositing, std::function<void()> on_destroyed)
    : m_on_destroyed(std::move(on_destroyed)) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m_window);
  const std::string title(config.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_default_size(window, static_cast<gint>(config.width), static_cast<gint>(config.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<gint>(config.min_width);
  limits.min_height = static_cast<gint>(config.min_height);
  // GTK reads only the fields named by the hint mask, so the zeros left in the rest of the struct
  // set no limits.
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focus);
  if (auto icon = adopt(window_icon_pixbuf())) gtk_window_set_icon(window, icon.get());

  // The policy is part of the view from its construction, so the page never
  // starts in a compositing mode that would then be torn down.
  auto settings = adopt(webkit_settings_new());
  if (compositing == CompositingPolicy::Never)
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The context, the content manager and the automation flag can only be given at construction,
  // hence g_object_new with properties instead of setters afterwards.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, "settings", settings.get(), "is-controlled-by-automation",
                                        automation == AutomationMode::On, nullptr));
  // The minimum applies to the inner (web view) size.
  gtk_widget_set_size_request(GTK_WIDGET(m_view), limits.min_width, limits.min_height);
  // The container takes over the view's floating reference, so m_view is a borrowed pointer that
  // ends with the window.
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  if (config.resizable) m_resize_edges = std::make_unique<ResizeEdges>(window, GTK_WIDGET(m_view));

  // These handlers receive a raw pointer to this object, so the destructor has to disconnect them
  // before it goes away.
  g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(on_motion), this);
  // The page (or a test driver) closing the view closes the window.
  g_signal_connect_swapped(m_view, "close", G_CALLBACK(gtk_widget_destroy), m_window);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
}

// Disconnecting before the destroy keeps on_destroy from running, so the owner's callback is not
// called for a window torn down from here. If the window was closed earlier, m_window is already
// null and only the resize edges are left to drop.
MainWindow::~MainWindow() {
  m_resize_edges.reset();
  if (m_window) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_widget_destroy(m_window);
  }
}

void MainWindow::load(const char* uri) { webkit_web_view_load_uri(m_view, uri); }

void MainWindow::show() {
  gtk_widget_show_all(m_window);
  // Gives the view the keyboard focus, so typing reaches the page without a click first.
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void MainWindow::arm_move_drag() {
  // Button 0 means that no press is being held, so there is nothing to move from.
  if (!m_window || m_last_press.button == 0) return;
  m_move_armed = true;
  // The pointer may have gone past the threshold before the page's word came.
  GdkWindow* surface = gtk_widget_get_window(m_window);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // The move stays armed here, and the next motion event decides instead.
  if (!surface || !pointer) return;
  gint x = 0, y = 0, origin_x = 0, origin_y = 0;
  gdk_window_get_device_position(surface, pointer, &x, &y, nullptr);
  gdk_window_get_origin(surface, &origin_x, &origin_y);
  // The device position is relative to the window, while the press was stored in root coordinates,
  // so the origin is added: a pointer at 40, 12 in a window at 100, 200 is at 140, 212.
  if (past_drag_threshold(origin_x + x, origin_y + y)) begin_move_drag();
}

bool MainWindow::past_drag_threshold(gdouble root_x, gdouble root_y) const {
  gint threshold = 8;
  g_object_get(gtk_widget_get_settings(m_window), "gtk-dnd-drag-threshold", &threshold, nullptr);
  // Either axis is enough, and the distance must exceed the threshold: with 8 and a press at x
  // 100, x 108 does not start a move but 109 does.
  return std::abs(root_x - m_last_press.root_x) > threshold || std::abs(root_y - m_last_press.root_y) > threshold;
}

// Disarming first gives one move per request. The window manager gets the position and time of the
// original press, not of the current motion, so the window stays under the point that was grabbed.
void MainWindow::begin_move_drag() {
  m_move_armed = false;
  gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(m_last_press.button), m_last_press.root_x,
                             m_last_press.root_y, m_last_press.time);
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) noexcept {
  auto* window = static_cast<MainWindow*>(self);
  // GTK also sends separate double and triple press events; only plain presses replace the record.
  // A new press drops an earlier request, so the page has to ask again.
  if (event->type == GDK_BUTTON_PRESS) {
    window->m_move_armed = false;
    window->m_last_press = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                            event->time};
  }
  return FALSE;  // the page still gets the press
}

// A move asked for after the button is up would leave the window manager
// waiting for a release that already happened.
gboolean MainWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) noexcept {
  auto* window = static_cast<MainWindow*>(self);
  // Releasing some other button leaves the recorded press and a pending move alone.
  if (event->button == window->m_last_press.button) {
    window->m_last_press.button = 0;
    window->m_move_armed = false;
  }
  return FALSE;
}

gboolean MainWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) noexcept {
  auto* window = static_cast<MainWindow*>(self);
  if (window->m_move_armed && window->m_window && window->past_drag_threshold(event->x_root, event->y_root))
    window->begin_move_drag();
  return FALSE;  // the page still sees the pointer move
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<MainWindow*>(self);
  // The pointers are cleared before the callback, so an owner that calls window() from it already
  // gets null.
  window->m_window = nullptr;
  window->m_view = nullptr;
  if (window->m_on_destroyed) window->m_on_destroyed();
}

}  // namespace korvex
