#include "core/config/app_config.hpp"

#include <stdexcept>

#include "core/config/build_settings.hpp"

namespace korvex::config {
namespace {

WindowConfig main_window() {
  return WindowConfig{
      .label = "main",
      .create = true,
      .url = "index.html",
      .title = "KorvexLine",
      .width = 1200,
      .height = 800,
      .min_width = 900,
      .min_height = 600,
      .max_width = std::nullopt,
      .max_height = std::nullopt,
      .x = std::nullopt,
      .y = std::nullopt,
      .center = true,
      .decorations = false,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .visible = true,
      .focus = true,
      .fullscreen = false,
      .maximized = false,
      .transparent = false,
      .always_on_top = false,
      .always_on_bottom = false,
      .skip_taskbar = false,
      .visible_on_all_workspaces = false,
      .content_protected = false,
      .shadow = true,
      .drag_drop_enabled = true,
      .incognito = false,
      .zoom_hotkeys_enabled = false,
      .use_https_scheme = false,
      .data_directory = std::nullopt,
      .user_agent = std::nullopt,
      .background_color = std::nullopt,
      .theme = std::nullopt,
      .devtools = false,
  };
}

AppConfig build_config() {
  // The project version from CMakeLists.txt (the one place a release raises
  // it), carried by the build settings the executable links.
  const std::string_view version_text = build_settings::version();
  auto version = Semver::parse(version_text);
  if (!version) throw std::logic_error("the compiled-in version is not a semantic version");
  return AppConfig{
      .product_name = "KorvexLine",
      .version_text = version_text,
      .version = *version,
      .identifier = "com.korvexmarkets.korvexline",
      .package_name = "korvexline-desktop",
      .description = "KorvexLine desktop - the API marketplace client",
      .authors = {"KorvexLine <support@korvexline.example>"},
      .windows = {main_window()},
      .security = {},
      .build = {.dev_url = "http://localhost:1420/", .frontend_dist = "../dist"},
      .bundle_icons = {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png",
                       "icons/128x128@2x.png", "icons/256x256.png", "icons/icon.png",
                       "icons/icon.icns", "icons/icon.ico"},
      .plugins = nlohmann::json::object(
          {{"updater",
            {{"endpoints", nlohmann::json::array({std::string(build_settings::update_endpoint())})},
             {"pubkey", std::string(build_settings::update_pubkey())}}}}),
  };
}

}  // namespace

const AppConfig& app_config() {
  static const AppConfig config = build_config();
  return config;
}

}  // namespace korvex::config
