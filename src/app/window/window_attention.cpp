#include "app/window/window_attention.hpp"

#include <string>

#include "app/bridge/page_origin.hpp"

namespace korvex {
namespace {

// Paused, not removed: each animation resumes from where it stopped. Of the
// user level and important, so no rule of the page outweighs it; an animation
// the page turned off (reduced motion) stays off.
constexpr const char* kPauseRule = "[data-korvex-decorative] { animation-play-state: paused !important; }";

bool looked_at(GtkWindow* window) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || !gtk_window_is_active(window)) return false;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface && !(gdk_window_get_state(surface) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
}

}  // namespace

WindowAttention::WindowAttention(GtkWindow* window, WebKitUserContentManager* content)
    : m_window(window), m_content(retain(content)) {
  const std::string origin_documents = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {origin_documents.c_str(), nullptr};
  m_pause.reset(webkit_user_style_sheet_new(kPauseRule, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_USER, allow_list, nullptr));
  g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  g_signal_connect(m_window, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(m_window, "map", G_CALLBACK(on_mapped_changed), this);
  g_signal_connect(m_window, "unmap", G_CALLBACK(on_mapped_changed), this);
  // Not shown yet, so nobody looks: the page starts paused.
  update();
}

WindowAttention::~WindowAttention() {
  if (!m_window) return;
  g_signal_handlers_disconnect_by_data(m_window, this);
  g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
}

void WindowAttention::on_active_changed(GObject*, GParamSpec*, gpointer self) noexcept {
  static_cast<WindowAttention*>(self)->update();
}

gboolean WindowAttention::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) noexcept {
  static_cast<WindowAttention*>(self)->update();
  return FALSE;  // others may want the event too
}

void WindowAttention::on_mapped_changed(GtkWidget*, gpointer self) noexcept {
  static_cast<WindowAttention*>(self)->update();
}

void WindowAttention::update() {
  const bool paused = !m_window || !looked_at(m_window);
  if (paused == m_paused) return;
  m_paused = paused;
  if (paused) webkit_user_content_manager_add_style_sheet(m_content.get(), m_pause.get());
  else webkit_user_content_manager_remove_style_sheet(m_content.get(), m_pause.get());
}

}  // namespace korvex
