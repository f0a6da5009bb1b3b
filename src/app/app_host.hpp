#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/bridge.hpp"
#include "app/commands/own_commands.hpp"
#include "app/calls/host_controls.hpp"
#include "app/window/main_window.hpp"
#include "app/window/page_scheme.hpp"
#include "app/startup_record.hpp"
#include "app/window/web_process_watch.hpp"
#include "app/window/window_attention.hpp"
#include "core/config/app_config.hpp"
#include "core/bridge/permissions.hpp"
#include "platform/glib_handles.hpp"
#include "platform/page/page_assets.hpp"
#include "platform/sandbox/bubblewrap_probe.hpp"

namespace korvex {

// Everything compiled into the executable that the host runs from.
struct HostContext {
  const config::AppConfig& config;
  const PermissionSet& permissions;
  PageAssets assets;
};

// The native process: services, command handler, window, web view and bridge.
class AppHost final : public HostControls {
 public:
  AppHost(std::string invocation_key, StartupRecord startup);
  ~AppHost() override;

  void register_service(std::unique_ptr<HostService> service);
  void set_command_handler(std::unique_ptr<OwnCommands> commands);

  // Starts finding out whether the web process can be sandboxed, so that the
  // answer is ready by the time the window is made.
  void probe_sandbox();

  // Registers the built-in services and runs every service's setup; an error
  // names the service that refused.
  [[nodiscard]] Status build(const HostContext& context, AutomationMode automation);

  // Runs the event loop until the window closes or the page ends the program;
  // returns the exit status.
  int run();

  GtkWindow* main_window() override;
  void begin_window_drag() override;
  void exit_with(int status) override;
  void restart() override;
  const StartupRecord& startup_record() const override { return m_startup; }
  std::unique_ptr<Channel> open_channel(const nlohmann::json& argument) override;

 private:
  WebKitWebView* ensure_window();
  void relaunch() const;

  std::string m_invocation_key;
  std::vector<std::string> m_service_order;
  ServiceMap m_services;
  std::unique_ptr<OwnCommands> m_commands;
  const HostContext* m_context = nullptr;
  AutomationMode m_automation = AutomationMode::Off;
  StartupRecord m_startup;
  std::unique_ptr<BubblewrapProbe> m_sandbox_probe;
  GObjectPtr<WebKitWebContext> m_web_context;
  std::unique_ptr<PageScheme> m_scheme;
  std::unique_ptr<Bridge> m_bridge;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<WebProcessWatch> m_process_watch;
  std::unique_ptr<WindowAttention> m_attention;
  bool m_window_created = false;
  int m_exit_status = 0;
  bool m_restart_requested = false;
};

}  // namespace korvex
