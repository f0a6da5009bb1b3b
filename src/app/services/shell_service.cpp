#include "app/services/shell_service.hpp"

#include <gio/gio.h>

#include <memory>

#include "app/cancellable_workers.hpp"
#include "app/bridge/page_scripts.hpp"
#include "core/bridge/command_args.hpp"
#include "core/bridge/open_target.hpp"
#include "platform/glib_handles.hpp"

namespace korvex {
namespace {

struct OpenRequest {
  std::string target;
  std::string opener;  // empty: the desktop's default
};

// The application that the desktop's application database lists as a handler
// of `target`'s scheme under the name `opener`: its desktop file id, with or
// without ".desktop", or the name of the program it runs.
GObjectPtr<GAppInfo> registered_handler(const std::string& target, const std::string& opener) {
  const std::string scheme = target.substr(0, target.find(':'));
  const std::string content_type = "x-scheme-handler/" + scheme;
  for (auto& info : adopt_list<GAppInfo>(g_app_info_get_all_for_type(content_type.c_str()))) {
    const char* id = g_app_info_get_id(info.get());
    const char* executable = g_app_info_get_executable(info.get());
    const GCharPtr program(executable ? g_path_get_basename(executable) : nullptr);
    if ((id && (opener == id || opener + ".desktop" == id)) || (program && opener == program.get()))
      return std::move(info);
  }
  return nullptr;
}

// Runs on a worker: reading the application database and launching may block
// on the desktop.
Status open_address(const OpenRequest& request) {
  GErrorPtr error;
  bool opened;
  if (request.opener.empty()) {
    opened = g_app_info_launch_default_for_uri(request.target.c_str(), nullptr, out(error));
  } else {
    // Only a registered handler of the scheme is started, through its own
    // desktop entry: `with` never names an arbitrary program.
    const auto handler = registered_handler(request.target, request.opener);
    if (!handler) {
      const std::string scheme = request.target.substr(0, request.target.find(':'));
      return make_error(request.opener + " is not an application registered to open " + scheme + ": addresses");
    }
    GList uris{const_cast<char*>(request.target.c_str()), nullptr, nullptr};
    opened = g_app_info_launch_uris(handler.get(), &uris, nullptr, out(error));
  }
  if (opened) return Done{};
  return make_error(error ? error->message : "the address could not be opened");
}

// The opener's workers, shared by the service's calls and the links followed
// in the window; the service waits for them when the host goes.
CancellableWorkers& opener_workers() {
  static CancellableWorkers workers;
  return workers;
}

// Starts the opener on a worker; `reply`, when there is one, gets the outcome
// back on the main thread.
void open_async(OpenRequest request, std::shared_ptr<BridgeReply> reply) {
  opener_workers().start_then<Status>(
      [request = std::move(request)](GCancellable*) { return open_address(request); },
      [reply = std::move(reply)](Status opened) {
        if (!reply) return;
        if (opened) reply->succeed(nullptr);
        else reply->fail(opened.error().message);
      });
}

}  // namespace

// A link opening when the process ends is finished, not abandoned: a launch
// cannot be called back once it is under way.
ShellService::~ShellService() { opener_workers().cancel_and_wait(); }

std::optional<std::string_view> ShellService::page_script() const { return page_scripts::open_links(); }

bool ShellService::offers(std::string_view operation) const { return operation == "open"; }

void ShellService::call(std::string_view, const nlohmann::json& args, BridgeReply reply) {
  auto target = read_string_argument(args, "open", "path");
  if (!target) return reply.fail(target.error().message);
  if (auto valid = validate_open_target(target.value()); !valid) return reply.fail(valid.error().message);
  auto opener = read_optional_string_argument(args, "open", "with");
  if (!opener) return reply.fail(opener.error().message);
  if (opener.value()) {
    if (auto valid = validate_opener_program(*opener.value()); !valid) return reply.fail(valid.error().message);
  }
  open_async(OpenRequest{target.value(), opener.value().value_or("")},
             std::make_shared<BridgeReply>(std::move(reply)));
}

bool open_followed_address(std::string_view address) {
  if (!validate_open_target(address)) return false;
  open_async(OpenRequest{std::string(address), ""}, nullptr);
  return true;
}

}  // namespace korvex
