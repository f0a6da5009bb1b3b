#include "app/run_on_main.hpp"

#include <glib.h>

#include <memory>

namespace korvex {

void run_on_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          // An exception must not unwind through GLib; the task's own reply
          // object answers the page when it is destroyed unanswered.
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace korvex
