#include "app/services/app_service.hpp"

#include "core/app_config.hpp"

namespace korvex {

bool AppService::offers(std::string_view operation) const {
  return operation == "version" || operation == "name" || operation == "identifier";
}

void AppService::call(std::string_view operation, const nlohmann::json&, BridgeReply reply) {
  const auto& config = config::app_config();
  if (operation == "version") reply.succeed(config.version_text);
  else if (operation == "name") reply.succeed(config.product_name);
  else reply.succeed(config.identifier);
}

}  // namespace korvex
