#include "app/services/shell_service.hpp"

#include <gio/gio.h>

#include <memory>

#include "app/page_scripts.hpp"
#include "core/command_args.hpp"
#include "core/open_target.hpp"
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
  GList* handlers = g_app_info_get_all_for_type(content_type.c_str());
  GObjectPtr<GAppInfo> found;
  for (GList* item = handlers; item && !found; item = item->next) {
    auto* info = G_APP_INFO(item->data);
    const char* id = g_app_info_get_id(info);
    const char* executable = g_app_info_get_executable(info);
    GCharPtr program(executable ? g_path_get_basename(executable) : nullptr);
    if ((id && (opener == id || opener + ".desktop" == id)) || (program && opener == program.get()))
      found = retain(info);
  }
  g_list_free_full(handlers, g_object_unref);
  return found;
}

// Runs on a worker thread of GIO's pool: reading the application database and
// launching may block on the desktop.
void open_in_worker(GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
  const auto* request = static_cast<const OpenRequest*>(data);
  GError* error = nullptr;
  gboolean opened;
  if (request->opener.empty()) {
    opened = g_app_info_launch_default_for_uri(request->target.c_str(), nullptr, &error);
  } else {
    // Only a registered handler of the scheme is started, through its own
    // desktop entry: `with` never names an arbitrary program.
    const auto handler = registered_handler(request->target, request->opener);
    if (!handler) {
      const std::string scheme = request->target.substr(0, request->target.find(':'));
      g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                              "%s is not an application registered to open %s: addresses",
                              request->opener.c_str(), scheme.c_str());
      return;
    }
    GList uris{const_cast<char*>(request->target.c_str()), nullptr, nullptr};
    opened = g_app_info_launch_uris(handler.get(), &uris, nullptr, &error);
  }
  if (opened) g_task_return_boolean(task, TRUE);
  else g_task_return_error(task, error);
}

// Starts the opener on a worker; `reply`, when there is one, gets the outcome.
void open_async(OpenRequest request, std::unique_ptr<BridgeReply> reply) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<BridgeReply> answer(static_cast<BridgeReply*>(data));
        GError* error = nullptr;
        const bool opened = g_task_propagate_boolean(G_TASK(result), &error);
        GErrorPtr owned(error);
        if (!answer) return;
        if (opened) answer->succeed(nullptr);
        else answer->fail(owned ? owned->message : "the address could not be opened");
      },
      reply.release());
  g_task_set_task_data(task, new OpenRequest(std::move(request)),
                       [](gpointer data) noexcept { delete static_cast<OpenRequest*>(data); });
  g_task_run_in_thread(task, open_in_worker);
  g_object_unref(task);
}

}  // namespace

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
             std::make_unique<BridgeReply>(std::move(reply)));
}

bool open_followed_address(std::string_view address) {
  if (!validate_open_target(address)) return false;
  open_async(OpenRequest{std::string(address), ""}, nullptr);
  return true;
}

}  // namespace korvex
