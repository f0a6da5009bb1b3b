#pragma once

#include <string_view>

// Values chosen when the program is built (CMake cache options). Each executable
// links exactly one definition of them, so a test build can carry other values
// without recompiling the rest of the program.
namespace korvex::build_settings {

std::string_view update_endpoint();
std::string_view update_pubkey();
// The project version, unless a test build gives one executable another.
std::string_view version();

}  // namespace korvex::build_settings
