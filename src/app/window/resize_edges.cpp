#include "app/window/resize_edges.hpp"

namespace korvex {
namespace {

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The cursor names of the CSS cursor property, which every cursor theme and
// GDK's own fallbacks know.
const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::NorthWest: return "nw-resize";
    case ResizeEdge::North: return "n-resize";
    case ResizeEdge::NorthEast: return "ne-resize";
    case ResizeEdge::West: return "w-resize";
    case ResizeEdge::East: return "e-resize";
    case ResizeEdge::SouthWest: return "sw-resize";
    case ResizeEdge::South: return "s-resize";
    case ResizeEdge::SouthEast: return "se-resize";
  }
  return "default";
}

bool resizes_now(GtkWindow* window) {
  if (!gtk_window_get_resizable(window)) return false;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (!surface) return false;
  return !(gdk_window_get_state(surface) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
}

}  // namespace

// The bands' directions and order do not depend on the size, so each band
// window keeps its cursor; only where the bands lie changes.
ResizeEdges::ResizeEdges(GtkWindow* window, GtkWidget* view)
    : m_window(window), m_view(view), m_bands(resize_bands(0, 0)) {
  g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  // The bands are made after the view's own input window so that they lie
  // above it, and go with it.
  g_signal_connect_after(m_view, "realize", G_CALLBACK(on_view_realize), this);
  g_signal_connect(m_view, "unrealize", G_CALLBACK(on_view_unrealize), this);
  // Mapping the view raises its window: the bands go back on top.
  g_signal_connect_after(m_view, "map", G_CALLBACK(on_view_map), this);
  g_signal_connect_after(m_view, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(m_window, "button-press-event", G_CALLBACK(on_button_press), this);
  if (gtk_widget_get_realized(m_view)) create_surfaces();
}

ResizeEdges::~ResizeEdges() {
  destroy_surfaces();
  if (m_view) {
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
  if (m_window) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  }
}

void ResizeEdges::on_view_realize(GtkWidget*, gpointer self) noexcept {
  static_cast<ResizeEdges*>(self)->create_surfaces();
}

void ResizeEdges::on_view_map(GtkWidget*, gpointer self) noexcept {
  static_cast<ResizeEdges*>(self)->show_or_hide();
}

void ResizeEdges::on_view_unrealize(GtkWidget*, gpointer self) noexcept {
  static_cast<ResizeEdges*>(self)->destroy_surfaces();
}

void ResizeEdges::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) noexcept {
  static_cast<ResizeEdges*>(self)->place();
}

gboolean ResizeEdges::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) noexcept {
  if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    static_cast<ResizeEdges*>(self)->show_or_hide();
  return FALSE;  // others may want the event too
}

gboolean ResizeEdges::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) noexcept {
  auto* edges = static_cast<ResizeEdges*>(self);
  for (std::size_t i = 0; i < edges->m_surfaces.size(); ++i) {
    if (edges->m_surfaces[i].get() != event->window) continue;
    // Only a single primary press resizes; any other press on a band does
    // nothing, rather than reaching the page under it.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY && edges->m_window &&
        resizes_now(edges->m_window))
      gtk_window_begin_resize_drag(edges->m_window, gdk_edge(edges->m_bands[i].edge),
                                   static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  return FALSE;
}

void ResizeEdges::create_surfaces() {
  if (!m_window || !m_view || m_surfaces[0]) return;
  GdkWindow* parent = gtk_widget_get_parent_window(m_view);
  if (!parent) return;
  GdkDisplay* display = gdk_window_get_display(parent);
  for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.width = 1;
    attributes.height = 1;
    attributes.event_mask = GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK;
    auto cursor = adopt(gdk_cursor_new_from_name(display, cursor_name(m_bands[i].edge)));
    attributes.cursor = cursor.get();
    const gint mask = cursor ? GDK_WA_CURSOR : 0;
    m_surfaces[i] = adopt(gdk_window_new(parent, &attributes, mask));
    // Events on the band reach the window's handlers.
    gtk_widget_register_window(GTK_WIDGET(m_window), m_surfaces[i].get());
  }
  place();
  show_or_hide();
}

void ResizeEdges::destroy_surfaces() {
  for (auto& surface : m_surfaces) {
    if (!surface) continue;
    if (m_window) gtk_widget_unregister_window(GTK_WIDGET(m_window), surface.get());
    gdk_window_destroy(surface.get());
    surface.reset();
  }
}

void ResizeEdges::place() {
  if (!m_view || !m_surfaces[0]) return;
  GtkAllocation area;
  gtk_widget_get_allocation(m_view, &area);
  m_bands = resize_bands(area.width, area.height);
  for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
    const BandRect& rect = m_bands[i].rect;
    // A window cannot be empty; an empty band is hidden instead.
    gdk_window_move_resize(m_surfaces[i].get(), area.x + rect.x, area.y + rect.y, std::max(rect.width, 1),
                           std::max(rect.height, 1));
  }
  show_or_hide();
}

void ResizeEdges::show_or_hide() {
  if (!m_window || !m_surfaces[0]) return;
  const bool active = resizes_now(m_window);
  for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
    GdkWindow* surface = m_surfaces[i].get();
    const BandRect& rect = m_bands[i].rect;
    if (active && rect.width > 0 && rect.height > 0) {
      gdk_window_show(surface);  // also raises it above the view
    } else {
      gdk_window_hide(surface);
    }
  }
}

}  // namespace korvex
