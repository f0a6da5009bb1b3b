/*
 * Connects WebKit's automation sessions to the existing main view. Enabling it on a context
 * installs a handler that, for each session started, describes the program and adds a second
 * handler that supplies the view. Both handlers share one heap-allocated getter, so the view is
 * looked up when a session asks for it, not when automation is enabled.
 */
#include "app/window/automation.hpp"

#include <memory>

#include "core/config/app_config.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {
namespace {

using MainViewGetter = std::function<WebKitWebView*()>;

// Hands out the view that already exists instead of creating one. WebKit expects a view built with
// "is-controlled-by-automation" set, which MainWindow does when its automation mode is On.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) noexcept {
  return (*static_cast<MainViewGetter*>(data))();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
  const auto& config = config::app_config();
  const OwnedHandle<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  const std::string name(config.package_name);
  webkit_application_info_set_name(info.get(), name.c_str());
  webkit_application_info_set_version(info.get(), static_cast<guint64>(config.version.major),
                                      static_cast<guint64>(config.version.minor),
                                      static_cast<guint64>(config.version.patch));
  webkit_automation_session_set_application_info(session, info.get());
  // The session only borrows the getter; the context's "automation-started" handler owns it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context, which lives as long as the process.
  auto* getter = new MainViewGetter(std::move(main_view));
  // The destroy notify frees the getter when this handler goes away, so it must stay connected
  // while a session may still ask for a view.
  g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), getter,
                        [](gpointer data, GClosure*) noexcept { delete static_cast<MainViewGetter*>(data); },
                        GConnectFlags{});
}

}  // namespace korvex
