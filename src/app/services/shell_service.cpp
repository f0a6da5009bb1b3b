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

// Runs on a worker thread of GIO's pool: launching may block on the desktop.
void open_in_worker(GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
  const auto* request = static_cast<const OpenRequest*>(data);
  GError* error = nullptr;
  gboolean opened;
  if (request->opener.empty()) {
    opened = g_app_info_launch_default_for_uri(request->target.c_str(), nullptr, &error);
  } else {
    // The opener is a program name, run directly with the address as its only
    // argument: no shell ever sees either.
    const char* argv[] = {request->opener.c_str(), request->target.c_str(), nullptr};
    opened = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                    G_SPAWN_STDERR_TO_DEV_NULL),
                           nullptr, nullptr, nullptr, &error);
  }
  if (opened) g_task_return_boolean(task, TRUE);
  else g_task_return_error(task, error);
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
  auto request = std::make_unique<OpenRequest>(OpenRequest{target.value(), opener.value().value_or("")});

  auto* pending = new BridgeReply(std::move(reply));
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<BridgeReply> answer(static_cast<BridgeReply*>(data));
        GError* error = nullptr;
        if (g_task_propagate_boolean(G_TASK(result), &error)) {
          answer->succeed(nullptr);
        } else {
          GErrorPtr owned(error);
          answer->fail(owned ? owned->message : "the address could not be opened");
        }
      },
      pending);
  g_task_set_task_data(task, request.release(), [](gpointer data) noexcept { delete static_cast<OpenRequest*>(data); });
  g_task_run_in_thread(task, open_in_worker);
  g_object_unref(task);
}

}  // namespace korvex
