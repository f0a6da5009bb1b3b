#include "core/mcp/mcp_launch.hpp"

namespace korvex {

bool is_mcp_server_invocation(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kMcpServerFlag;
}

std::vector<std::string> environment_with(const char* const* environment, std::string_view name,
                                          std::string_view value) {
  std::vector<std::string> entries;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // A bare "NAME" without "=" counts too: no stray form of the name may reach the child.
    const bool sets_name =
        text.starts_with(name) && (text.size() == name.size() || text[name.size()] == '=');
    if (!sets_name) entries.emplace_back(text);
  }
  std::string own;
  own.reserve(name.size() + 1 + value.size());
  own.append(name).append("=").append(value);
  entries.push_back(std::move(own));
  return entries;
}

namespace mcp_launch_texts {

namespace {
constexpr std::string_view kPrefix = "korvexline-desktop --mcp-server: ";
}

std::string no_key() {
  return std::string(kPrefix) +
         "no Korvex key is stored; save one in KorvexLine Desktop's settings, then restart the assistant";
}

std::string store_failure(std::string_view cause) {
  return std::string(kPrefix) + "the Korvex key could not be read from the secret store (" + std::string(cause) +
         "); unlock the keyring, then restart the assistant";
}

std::string exec_failure(std::string_view cause) {
  return std::string(kPrefix) + "npx could not be started (" + std::string(cause) +
         "); install Node.js, which provides npx, then restart the assistant";
}

}  // namespace mcp_launch_texts

}  // namespace korvex
