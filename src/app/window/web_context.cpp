#include "app/window/web_context.hpp"

#include <string>

namespace korvex {

GObjectPtr<WebKitWebContext> create_web_context(std::string_view identifier, SandboxSupport sandbox) {
  const std::string name(identifier);
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr));
  auto manager = adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                                "base-data-directory", data_dir.get(),
                                                                "base-cache-directory", cache_dir.get(),
                                                                nullptr)));
  auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // Only before the first web process starts, and only where bubblewrap works:
  // the engine does not fall back by itself, it aborts the whole program when
  // it cannot start a sandboxed process.
  if (sandbox == SandboxSupport::Available) webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  return context;
}

}  // namespace korvex
