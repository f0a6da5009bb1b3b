#include "app/run_on_main.hpp"

#include <glib.h>

#include <memory>

#include "platform/glib_handles.hpp"

namespace korvex {

void run_on_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  const auto run = [](gpointer data) noexcept -> gboolean {
    try {
      (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
      // An exception must not unwind through GLib; the task's own reply
      // object answers the page when it is destroyed unanswered.
    }
    return G_SOURCE_REMOVE;
  };
  const auto release = [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); };
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, run, boxed, release);
    return;
  }
  // Always queued from elsewhere: g_main_context_invoke would run the task
  // right here on a worker whenever the main loop is not running (after it
  // has ended, say), where GTK, WebKit and the replies must not be touched.
  const GSourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), run, boxed, release);
  g_source_attach(source.get(), main);
}

}  // namespace korvex
