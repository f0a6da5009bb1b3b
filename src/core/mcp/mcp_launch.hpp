#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// The flag that starts the program as the marketplace's MCP server for an AI
// assistant: no window, only the key read from the secret store and handed to
// the server package in its environment. Assistants' configuration files name
// the program with this flag and nothing else; the page has no way to start it.
inline constexpr std::string_view kMcpServerFlag = "--mcp-server";

// What the launcher replaces itself with, found on PATH.
inline constexpr const char* kMcpServerProgram = "npx";
inline constexpr std::array<const char*, 3> kMcpServerArguments = {"npx", "-y", "korvexline-mcp"};
// The one variable the server reads the key from.
inline constexpr std::string_view kMcpKeyVariable = "KORVEX_KEY";

// True when argv[1] is the flag, exactly.
[[nodiscard]] bool is_mcp_server_invocation(int argc, const char* const* argv);

// The environment `environment` (a null-terminated list of "NAME=value"
// entries, as `environ`) with every entry that sets `name` dropped and
// "name=value" appended, so that exactly one value of `name` reaches the child.
[[nodiscard]] std::vector<std::string> environment_with(const char* const* environment, std::string_view name,
                                                        std::string_view value);

// The launcher's one line on standard error for each way it can fail. An MCP
// client shows it in the server's log, so each says what to do.
namespace mcp_launch_texts {
std::string no_key();
// `cause` is the key store's failure text, which never carries the key.
std::string store_failure(std::string_view cause);
// `cause` is the system's description of the exec's error number.
std::string exec_failure(std::string_view cause);
}  // namespace mcp_launch_texts

}  // namespace korvex
