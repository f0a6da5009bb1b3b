#include "core/config/compositing_choice.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace korvex {
namespace {

bool one_of(const std::optional<std::string>& value, std::initializer_list<std::string_view> names) {
  return value && std::find(names.begin(), names.end(), std::string_view(*value)) != names.end();
}

}  // namespace

bool mesa_boolean_true(const std::string& value) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "1" || lower == "true" || lower == "y" || lower == "yes";
}

GlRenderer gl_renderer(const GlFacts& facts) {
  if (facts.libgl_always_software && mesa_boolean_true(*facts.libgl_always_software)) return GlRenderer::Software;
  if (one_of(facts.gallium_driver, {"llvmpipe", "softpipe", "swr"})) return GlRenderer::Software;
  if (one_of(facts.mesa_loader_driver_override, {"swrast", "kms_swrast"})) return GlRenderer::Software;
  if (!facts.render_node_openable) return GlRenderer::Software;
  return GlRenderer::Hardware;
}

CompositingPolicy compositing_policy(const GlFacts& facts) {
  if (facts.engine_compositing_variable_set) return CompositingPolicy::EngineDefault;
  return gl_renderer(facts) == GlRenderer::Software ? CompositingPolicy::Never : CompositingPolicy::EngineDefault;
}

}  // namespace korvex
