#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "app/calls/bridge_reply.hpp"

namespace korvex {

// The program's own commands: get_key, set_key, delete_key and add_to_claude.
// They run on the main thread, synchronously, one at a time.
class OwnCommands {
 public:
  // Exact, case-sensitive names only.
  [[nodiscard]] bool knows(std::string_view name) const;
  void call(std::string_view name, const nlohmann::json& args, BridgeReply reply);
};

}  // namespace korvex
