#include "app/run.hpp"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "app/app_host.hpp"
#include "app/bridge/invocation_key.hpp"
#include "app/services/process_service.hpp"
#include "app/services/shell_service.hpp"
#include "app/services/updater_service.hpp"
#include "core/base/environment.hpp"
#include "core/mcp/mcp_launch.hpp"
#include "core/text/z85.hpp"
#include "platform/glib_handles.hpp"
#include "platform/mcp/mcp_launcher.hpp"
#include "platform/update/update_helper.hpp"
#include "platform/update/update_in_helper.hpp"

namespace korvex {
namespace {

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

bool on_main_thread() { return getpid() == static_cast<pid_t>(syscall(SYS_gettid)); }

AutomationMode automation_requested(const std::vector<std::string>& arguments) {
#ifdef KORVEX_AUTOMATION
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i] == "--automation") return AutomationMode::On;
#else
  (void)arguments;
#endif
  return AutomationMode::Off;
}

// A test build driven by automation takes the launch's key from its test
// runner when given one, so the runner can search every log for it: the page
// itself never lets the key out. Release builds have no such path.
Result<std::string> launch_invocation_key(AutomationMode automation) {
#ifdef KORVEX_AUTOMATION
  if (automation == AutomationMode::On) {
    // Only a key of the usual form: it is sealed into a script literal.
    const auto given = environment_variable("KORVEX_AUTOMATION_INVOCATION_KEY");
    if (given && given->size() == 20 && z85_decode(*given)) return *given;
  }
#else
  (void)automation;
#endif
  return draw_invocation_key();
}

// The update helper is the program itself. A test build driven by automation
// can be given a stand-in by its test runner, to show how the updater meets a
// helper that misbehaves; release builds have no such path.
std::string update_helper_program(AutomationMode automation) {
#ifdef KORVEX_AUTOMATION
  if (automation == AutomationMode::On)
    if (auto given = environment_variable("KORVEX_TEST_UPDATE_HELPER")) return *given;
#else
  (void)automation;
#endif
  return kOwnExecutable;
}

}  // namespace

int run(int argc, const char* const* argv) {
  // Before anything else: the helper touches no display, no window and no
  // bridge, only the network.
  if (is_update_helper_invocation(argc, argv)) return run_update_helper(argc, argv);
  // Started by an AI assistant: no window and no GTK, only the key handed on.
  if (is_mcp_server_invocation(argc, argv)) return run_mcp_server_launcher();

  auto startup = StartupRecord::capture(argc, argv);
  const auto automation = automation_requested(startup.arguments);
  auto invocation_key = launch_invocation_key(automation);
  if (!invocation_key) return fatal(invocation_key.error().message);

  AppHost host(std::move(invocation_key).value(), std::move(startup));
  host.probe_sandbox();
  host.register_service(std::make_unique<ShellService>());
  host.register_service(std::make_unique<UpdaterService>(host, update_helper_program(automation)));
  host.register_service(std::make_unique<ProcessService>(host));
  host.set_command_handler(std::make_unique<OwnCommands>(host.startup_record().program_file()));

  std::unique_ptr<HostContext> context;
  try {
    context.reset(new HostContext{config::app_config(), PermissionSet::compiled_in(),
                                  PageAssets(embedded_page_assets())});
  } catch (const std::exception& error) {
    return fatal(std::string("the application context failed during creation: ") + error.what());
  }

  if (!on_main_thread()) return fatal("the event loop must be created on the main thread");
  GErrorPtr error;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, out(error))) {
    return fatal(std::string("Failed to initialize gtk backend!: ") +
                 (error ? error->message : "the display could not be opened"));
  }

  if (auto built = host.build(*context, automation); !built)
    return fatal("error while running the application: " + built.error().message);
  return host.run();
}

}  // namespace korvex
