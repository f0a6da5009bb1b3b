#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// Registers our MCP server in Claude Desktop's configuration file, started
// with `korvex_key`, keeping everything else the file holds. Answers
// "Added to <file> - restart Claude Desktop." or the failure text; the key
// appears in neither.
[[nodiscard]] Result<std::string> register_mcp_server(std::string_view korvex_key);

}  // namespace korvex
