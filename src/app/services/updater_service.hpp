#pragma once

#include <string>
#include <vector>

#include "app/host_service.hpp"

namespace korvex {

// Self-update. At start-up it takes its endpoints and public key from the
// compiled-in settings and refuses to start on an endpoint that is not HTTPS.
class UpdaterService final : public HostService {
 public:
  UpdaterService() : HostService("updater") {}
  Status setup(const nlohmann::json& settings) override;
  bool offers(std::string_view operation) const override;
  void call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) override;

 private:
  std::vector<std::string> m_endpoints;
  std::string m_pubkey;
};

}  // namespace korvex
