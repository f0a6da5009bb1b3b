#pragma once

#include "app/host_service.hpp"

namespace korvex {

// Opens web, mail and phone addresses in the user's default program, and adds
// the script that routes the page's new-window links here.
class ShellService final : public HostService {
 public:
  ShellService() : HostService("shell") {}
  std::optional<std::string_view> page_script() const override;
  bool offers(std::string_view operation) const override;
  void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) override;
};

}  // namespace korvex
