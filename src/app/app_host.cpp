#include "app/app_host.hpp"

#include <unistd.h>

#include <cstdio>

#include "app/window/navigation_guard.hpp"
#include "app/bridge/page_origin.hpp"
#include "app/bridge/page_scripts.hpp"
#include "app/services/app_service.hpp"
#include "app/services/core_service.hpp"
#include "app/services/window_service.hpp"
#include "app/window/web_context.hpp"
#include "platform/display/gl_facts.hpp"
#include "platform/glib_handles.hpp"
#ifdef KORVEX_AUTOMATION
#include "app/window/automation.hpp"
#endif

namespace korvex {
namespace {

void add_page_script(WebKitUserContentManager* content, std::string_view source) {
  const std::string text(source);
  // Only top-frame documents of the page origin get the scripts, so no other
  // document ever holds the invocation key.
  const std::string origin_documents = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {origin_documents.c_str(), nullptr};
  const OwnedHandle<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

AppHost::AppHost(std::string invocation_key, StartupRecord startup)
    : m_invocation_key(std::move(invocation_key)), m_startup(std::move(startup)) {}

AppHost::~AppHost() = default;

void AppHost::register_service(std::unique_ptr<HostService> service) {
  m_service_order.push_back(service->name());
  m_services.emplace(service->name(), std::move(service));
}

void AppHost::set_command_handler(std::unique_ptr<OwnCommands> commands) { m_commands = std::move(commands); }

void AppHost::probe_sandbox() { m_sandbox_probe = std::make_unique<BubblewrapProbe>(); }

Status AppHost::build(const HostContext& context, AutomationMode automation) {
  m_context = &context;
  m_automation = automation;
  for (const char* name : {"event", "image", "menu", "path", "resources", "tray", "webview"})
    m_services.emplace(name, std::make_unique<CoreService>(name));
  m_services.emplace("app", std::make_unique<AppService>());
  m_services.emplace("window", std::make_unique<WindowService>(*this));

  for (const auto& name : m_service_order) {
    const auto& plugins = context.config.plugins;
    const nlohmann::json settings = plugins.contains(name) ? plugins.at(name) : nlohmann::json();
    if (auto started = m_services.at(name)->setup(settings); !started)
      return make_error("service \"" + name + "\" failed to start: " + started.error().message);
  }
  if (!m_commands) m_commands = std::make_unique<OwnCommands>(m_startup.program_file());
  m_bridge = std::make_unique<Bridge>(m_invocation_key, m_services, *m_commands, context.permissions);
  return Done{};
}

WebKitWebView* AppHost::ensure_window() {
  if (m_window_created) return m_window ? m_window->view() : nullptr;
  m_window_created = true;
  const auto& config = m_context->config;
  // The probe ran beside GTK's start and has usually ended by now; however
  // long it takes on a loaded machine, it is waited for: giving up would
  // run the page unsandboxed for the whole session.
  const auto sandbox = m_sandbox_probe ? m_sandbox_probe->result() : SandboxSupport::Unavailable;
  // The one state worth a line on stderr in normal running: the user should
  // know that the page runs without its sandbox, and why.
  if (sandbox == SandboxSupport::Unavailable)
    std::fprintf(stderr, "korvexline-desktop: the page runs without its sandbox: %s\n",
                 m_sandbox_probe ? m_sandbox_probe->reason().c_str() : "bubblewrap was not asked");
  m_sandbox_probe.reset();
  m_web_context = create_web_context(config.identifier, sandbox);
#ifdef KORVEX_AUTOMATION
  if (m_automation == AutomationMode::On)
    enable_automation(m_web_context.get(), [this] { return m_window ? m_window->view() : nullptr; });
#endif
  m_scheme = std::make_unique<PageScheme>(m_context->assets);
  m_scheme->install(m_web_context.get());

  auto content = adopt(webkit_user_content_manager_new());
  add_page_script(content.get(), page_scripts::bridge_bootstrap(m_invocation_key));
  add_page_script(content.get(), page_scripts::drag_region());
  for (const auto& name : m_service_order)
    if (auto script = m_services.at(name)->page_script()) add_page_script(content.get(), *script);

  m_window = std::make_unique<MainWindow>(config.windows[0], m_web_context.get(), content.get(), m_automation,
                                          compositing_policy(read_gl_facts()), [] { gtk_main_quit(); });
  m_attention = std::make_unique<WindowAttention>(m_window->window(), content.get());
  m_bridge->attach(m_window->view());
  guard_navigation(m_window->view());
  // The application page is the bare origin: "index.html" is not appended.
  const auto load_page = [this] {
    const std::string origin(kPageOrigin);
    if (m_window) m_window->load(origin.c_str());
  };
  m_process_watch = std::make_unique<WebProcessWatch>(m_window->view(), m_window->window(), load_page,
                                                      [this] { exit_with(0); });
  load_page();
  m_window->show();
  return m_window->view();
}

int AppHost::run() {
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) noexcept -> gboolean {
        static_cast<AppHost*>(self)->ensure_window();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  m_process_watch.reset();
  m_attention.reset();
  m_window.reset();
  // An installation still writing the program is waited for: the restart
  // must start the program it leaves.
  for (const auto& name : m_service_order) m_services.at(name)->wind_down();
  if (m_restart_requested) relaunch();
  return m_exit_status;
}

GtkWindow* AppHost::main_window() { return m_window ? m_window->window() : nullptr; }

void AppHost::begin_window_drag() {
  if (m_window) m_window->arm_move_drag();
}

void AppHost::exit_with(int status) {
  m_exit_status = status;
  gtk_main_quit();
}

void AppHost::restart() {
  m_restart_requested = true;
  m_exit_status = 0;
  gtk_main_quit();
}

std::unique_ptr<Channel> AppHost::open_channel(const nlohmann::json& argument) {
  return m_bridge ? m_bridge->open_channel(argument) : nullptr;
}

void AppHost::relaunch() const {
  // From an AppImage, the AppImage file itself, not the executable mounted
  // inside it; otherwise the executable as it was named at start-up, where an
  // update has put the new one. Same arguments, no shell.
  const auto program = m_startup.program_file();
  if (!program) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program->c_str()));
  for (std::size_t i = 1; i < m_startup.arguments.size(); ++i)
    argv.push_back(const_cast<char*>(m_startup.arguments[i].c_str()));
  argv.push_back(nullptr);
  // A failed relaunch still ends this process normally.
  g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace korvex
