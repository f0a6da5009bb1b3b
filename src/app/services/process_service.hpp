#pragma once

#include "app/calls/host_controls.hpp"
#include "app/calls/host_service.hpp"

namespace korvex {

// Ends the program with a status, or restarts it.
class ProcessService final : public HostService {
 public:
  explicit ProcessService(HostControls& host) : HostService("process"), m_host(host) {}
  bool offers(std::string_view operation) const override;
  void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) override;

 private:
  HostControls& m_host;
};

}  // namespace korvex
