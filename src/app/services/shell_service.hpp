#pragma once

#include "app/calls/host_service.hpp"

namespace korvex {

// Opens web, mail and phone addresses in the user's default program, and adds
// the script that routes the page's new-window links here.
class ShellService final : public HostService {
 public:
  ShellService() : HostService("shell") {}
  ~ShellService() override;  // waits for openers still running
  std::optional<std::string_view> page_script() const override;
  bool offers(std::string_view operation) const override;
  void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) override;
};

// Hands an address the user followed in the window (a link, a dropped link) to
// the desktop's default program, when it passes the same pattern as the
// service's `open`. False when it does not, and nothing is opened.
bool open_followed_address(std::string_view address);

}  // namespace korvex
