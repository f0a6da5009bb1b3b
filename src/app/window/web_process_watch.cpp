/*
 * Turns the end of a web process into one of two answers: the reload callback at once, or a dialog
 * that lets the user pick between the reload and quit callbacks. on_terminated chooses by
 * comparing the time with m_last_death, ask_user opens the dialog, and on_response runs the chosen
 * callback. The view, the window and the dialog are held through GLib weak pointers, so a null
 * member means that object has gone.
 */
#include "app/window/web_process_watch.hpp"

namespace korvex {
namespace {

// Two deaths this close together are not bad luck: reloading again would loop.
constexpr gint64 kShortTimeMicroseconds = 60 * G_USEC_PER_SEC;
// Positive on purpose: GTK's own response codes are negative, so this one cannot be mistaken for a
// close.
constexpr gint kResponseTryAgain = 1;

}  // namespace

WebProcessWatch::WebProcessWatch(WebKitWebView* view, GtkWindow* window, std::function<void()> reload,
                                 std::function<void()> quit)
    : m_view(view), m_window(window), m_reload(std::move(reload)), m_quit(std::move(quit)) {
  g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

WebProcessWatch::~WebProcessWatch() {
  // Destroying the dialog first means no response can arrive later with a pointer to this object.
  if (m_dialog) gtk_widget_destroy(m_dialog);
  if (m_view) {
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
  if (m_window) g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
}

void WebProcessWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer self) noexcept {
  auto* watch = static_cast<WebProcessWatch*>(self);
  // The host ending the process itself is no failure of the page.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  // Measured from the latest death, not the first: deaths at 100 s and 130 s are 30 s apart and
  // open the dialog, while 100 s and 170 s just reload twice.
  const bool again_soon = watch->m_last_death != 0 && now - watch->m_last_death < kShortTimeMicroseconds;
  watch->m_last_death = now;
  if (again_soon) watch->ask_user();
  else watch->m_reload();
}

void WebProcessWatch::ask_user() {
  // One dialog at a time: another death while it is open adds nothing.
  if (m_dialog) return;
  m_dialog = gtk_message_dialog_new(m_window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                    "The page stopped working");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(m_dialog),
                                           "It stopped twice within a minute. You can try once more or quit.");
  gtk_window_set_title(GTK_WINDOW(m_dialog), "Page stopped");
  gtk_dialog_add_buttons(GTK_DIALOG(m_dialog), "Try again", kResponseTryAgain, "Quit", GTK_RESPONSE_CLOSE, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(m_dialog), GTK_RESPONSE_CLOSE);
  g_signal_connect(m_dialog, "response", G_CALLBACK(on_response), this);
  // The dialog can also go with its parent window, without a response; the weak pointer resets
  // m_dialog then too.
  g_object_add_weak_pointer(G_OBJECT(m_dialog), reinterpret_cast<gpointer*>(&m_dialog));
  gtk_widget_show_all(m_dialog);
}

void WebProcessWatch::on_response(GtkDialog* dialog, gint response, gpointer self) noexcept {
  auto* watch = static_cast<WebProcessWatch*>(self);
  // Destroyed before the callback runs, which clears m_dialog, so a death after the reload can
  // open a new dialog.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == kResponseTryAgain) watch->m_reload();
  else watch->m_quit();  // the Quit button, Escape, or the dialog's close button
}

}  // namespace korvex
