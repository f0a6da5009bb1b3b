#pragma once

#include "app/calls/host_controls.hpp"
#include "app/calls/host_service.hpp"

namespace korvex {

// The page's title bar: minimise, maximise/restore, close and moving the
// undecorated window, plus a few read-only state queries.
class WindowService final : public HostService {
 public:
  explicit WindowService(HostControls& host) : HostService("window"), m_host(host) {}
  bool offers(std::string_view operation) const override;
  void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) override;

 private:
  HostControls& m_host;
};

}  // namespace korvex
