#include "app/services/updater_service.hpp"

namespace korvex {

Status UpdaterService::setup(const nlohmann::json& settings) {
  if (!settings.is_object() || !settings.contains("endpoints") || !settings["endpoints"].is_array() ||
      !settings.contains("pubkey") || !settings["pubkey"].is_string())
    return make_error("the updater settings need \"endpoints\" and \"pubkey\"");
  for (const auto& endpoint : settings["endpoints"]) {
    if (!endpoint.is_string()) return make_error("update endpoints must be text");
    const auto url = endpoint.get<std::string>();
    // Update manifests decide what code gets installed: plain HTTP is refused.
    if (!url.starts_with("https://"))
      return make_error("update endpoint \"" + url + "\" does not use HTTPS");
    m_endpoints.push_back(url);
  }
  m_pubkey = settings["pubkey"].get<std::string>();
  return Done{};
}

bool UpdaterService::offers(std::string_view) const { return false; }

void UpdaterService::call(std::string_view, const nlohmann::json&, BridgeReply reply) {
  reply.fail("the update service has no operations yet");
}

}  // namespace korvex
