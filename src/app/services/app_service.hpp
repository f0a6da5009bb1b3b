#pragma once

#include "app/calls/host_service.hpp"

namespace korvex {

// Facts about the application: its version, name and identifier.
class AppService final : public HostService {
 public:
  AppService() : HostService("app") {}
  bool offers(std::string_view operation) const override;
  void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) override;
};

}  // namespace korvex
