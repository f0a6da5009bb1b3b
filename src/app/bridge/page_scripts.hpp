#pragma once

#include <string>
#include <string_view>

namespace korvex::page_scripts {

// The bridge bootstrap with this launch's invocation key sealed inside it.
std::string bridge_bootstrap(std::string_view invocation_key);
// Turns presses on drag regions into window moves and maximise toggles.
std::string_view drag_region();
// Routes new-window links to the desktop's default programs.
std::string_view open_links();

// Name of the script message handler the bootstrap posts to.
inline constexpr std::string_view kBridgeHandlerName = "korvex";

}  // namespace korvex::page_scripts
