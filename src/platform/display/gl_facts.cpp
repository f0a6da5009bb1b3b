#include "platform/display/gl_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/base/environment.hpp"
#include "platform/file_descriptor.hpp"

namespace korvex {
namespace {

// Only a character device counts: a GL driver talks to the kernel through it.
// O_NONBLOCK keeps anything else in the directory from holding the open.
bool opens_as_render_node(const std::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return false;
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool any_render_node_openable(const std::string& dri_directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dri_directory, error);
  if (error) return false;
  for (const auto& entry : entries) {
    if (entry.path().filename().string().starts_with("renderD") && opens_as_render_node(entry.path())) return true;
  }
  return false;
}

}  // namespace

GlFacts read_gl_facts(const std::string& dri_directory) {
  GlFacts facts;
  facts.libgl_always_software = environment_variable("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = environment_variable("GALLIUM_DRIVER");
  facts.mesa_loader_driver_override = environment_variable("MESA_LOADER_DRIVER_OVERRIDE");
  facts.engine_compositing_variable_set = environment_variable("WEBKIT_DISABLE_COMPOSITING_MODE").has_value() ||
                                          environment_variable("WEBKIT_FORCE_COMPOSITING_MODE").has_value();
  facts.render_node_openable = any_render_node_openable(dri_directory);
  return facts;
}

}  // namespace korvex
