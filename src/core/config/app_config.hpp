#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/semver.hpp"

namespace korvex::config {

struct WindowConfig {
  std::string_view label;
  bool create;
  std::string_view url;
  std::string_view title;
  double width, height;
  double min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center;
  bool decorations;
  bool resizable;
  bool maximizable, minimizable, closable;
  bool visible;
  bool focus;
  bool fullscreen, maximized;
  bool transparent;
  bool always_on_top, always_on_bottom, skip_taskbar, visible_on_all_workspaces,
      content_protected;
  bool shadow;
  bool drag_drop_enabled;
  bool incognito;
  bool zoom_hotkeys_enabled;
  bool use_https_scheme;
  // Unset values mean "platform behaviour" and are left to the web view.
  std::optional<std::string_view> data_directory, user_agent, background_color, theme;
  bool devtools;
};

struct SecurityConfig {
  std::optional<std::string_view> content_security_policy;
  std::optional<std::string_view> dev_content_security_policy;
  std::optional<std::string_view> extra_response_headers;
};

struct BuildConfig {
  std::string_view dev_url;
  std::string_view frontend_dist;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version_text;
  Semver version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
  std::array<std::string_view, 1> authors;
  std::array<WindowConfig, 1> windows;
  SecurityConfig security;
  BuildConfig build;
  std::array<std::string_view, 8> bundle_icons;
  // Service name -> that service's settings; only "updater" has any.
  nlohmann::json plugins;
};

// The compiled-in configuration, built on first use and never changed or copied.
const AppConfig& app_config();

}  // namespace korvex::config
