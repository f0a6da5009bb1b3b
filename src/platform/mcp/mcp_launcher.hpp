#pragma once

namespace korvex {

// Runs the program as the marketplace's MCP server (see core/mcp/mcp_launch.hpp):
// reads the Korvex key from the secret store and replaces this process with
// `npx -y korvexline-mcp`, the key in that process's environment only.
// Standard input and output are left to the server untouched. Returns only on
// failure, with the exit status, after one line on standard error.
[[nodiscard]] int run_mcp_server_launcher();

}  // namespace korvex
