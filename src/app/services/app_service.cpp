/*
 * Answers questions about the program at once, from app_config() and the running bundle type.
 * call() rejects nothing: a name outside the four in offers() falls through to the last branch and
 * gets the identifier, so offers() has to be asked first.
 */
#include "app/services/app_service.hpp"

#include "core/config/app_config.hpp"
#include "core/update/bundle_type.hpp"

namespace korvex {

bool AppService::offers(std::string_view operation) const {
  return operation == "version" || operation == "name" || operation == "identifier" || operation == "bundle_type";
}

void AppService::call(std::string_view operation, const nlohmann::json&, BridgeReply reply) {
  const auto& config = config::app_config();
  if (operation == "version") reply.succeed(config.version_text);
  else if (operation == "name") reply.succeed(config.product_name);
  else if (operation == "bundle_type") {
    // How this executable was packaged; null when it was never stamped.
    const BundleType type = running_bundle_type();
    reply.succeed(type == BundleType::unknown ? nlohmann::json(nullptr) : nlohmann::json(bundle_type_word(type)));
  }
  else reply.succeed(config.identifier);
}

}  // namespace korvex
