#pragma once

#include <optional>
#include <string>

namespace korvex {

// What the host knows about the GL the web view would get, read without
// creating a GL context (that alone costs tens of megabytes in the UI process).
struct GlFacts {
  std::optional<std::string> libgl_always_software;        // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver;               // GALLIUM_DRIVER
  std::optional<std::string> mesa_loader_driver_override;  // MESA_LOADER_DRIVER_OVERRIDE
  // WEBKIT_DISABLE_COMPOSITING_MODE or WEBKIT_FORCE_COMPOSITING_MODE is set:
  // the user chose for the engine himself.
  bool engine_compositing_variable_set = false;
  // Some /dev/dri/renderD* opens for reading and writing.
  bool render_node_openable = false;
};

enum class GlRenderer { Hardware, Software };

enum class CompositingPolicy {
  EngineDefault,  // leave the web view's hardware-acceleration policy alone
  Never,          // composite nothing: draw the page in software, no GL
};

// Mesa's reading of a boolean variable: "1", "true", "y", "yes" (any case) are true.
[[nodiscard]] bool mesa_boolean_true(const std::string& value);

[[nodiscard]] GlRenderer gl_renderer(const GlFacts& facts);

// Compositing through a software rasterizer costs far more than drawing in
// software directly (idle frames alone keep a core busy), so the web view
// composites only on hardware GL.
[[nodiscard]] CompositingPolicy compositing_policy(const GlFacts& facts);

}  // namespace korvex
