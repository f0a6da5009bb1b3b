#pragma once

#include <string_view>

// Values chosen when the program is built (CMake cache options). Each executable
// links exactly one definition of them, so a test build can carry other values
// without recompiling the rest of the program.
namespace korvex::build_settings {

std::string_view update_endpoint();
std::string_view update_pubkey();

}  // namespace korvex::build_settings
