#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/calls/bridge_reply.hpp"

namespace korvex {

// The program's own commands: get_key, set_key, delete_key and add_to_claude,
// and list_assistants, add_to_assistant and remove_from_assistant for the AI
// assistants other than Claude Desktop. They run on the main thread,
// synchronously, one at a time.
class OwnCommands {
 public:
  // `launcher_path`: the file the assistants' entries start (the installed
  // program, or the AppImage it runs from); nothing when it is unknown.
  explicit OwnCommands(std::optional<std::string> launcher_path);

  // Exact, case-sensitive names only.
  [[nodiscard]] bool knows(std::string_view name) const;
  void call(std::string_view name, const nlohmann::json& args, BridgeReply reply);

 private:
  void add_to_assistant(const nlohmann::json& args, BridgeReply reply) const;
  void remove_from_assistant(const nlohmann::json& args, BridgeReply reply) const;

  std::optional<std::string> m_launcher_path;
};

}  // namespace korvex
