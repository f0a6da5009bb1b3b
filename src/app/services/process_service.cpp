/*
 * Answers the page first and only then has the host restart or exit; call() takes each operation
 * other than "restart" as an exit.
 */
#include "app/services/process_service.hpp"

#include <limits>

namespace korvex {

bool ProcessService::offers(std::string_view operation) const {
  return operation == "exit" || operation == "restart";
}

void ProcessService::call(std::string_view operation, const nlohmann::json& args, BridgeReply reply) {
  if (operation == "restart") {
    reply.succeed(nullptr);
    m_host.restart();
    return;
  }
  const auto code = args.is_object() ? args.find("code") : args.end();
  // Compared as long long before get<int>() narrows it: 3000000000 exceeds 2147483647 and is
  // refused, not turned into another status.
  if (!args.is_object() || code == args.end() || !code->is_number_integer() ||
      code->get<long long>() < std::numeric_limits<int>::min() ||
      code->get<long long>() > std::numeric_limits<int>::max()) {
    reply.fail("invalid args `code` for command `exit`: expected an integer exit status");
    return;
  }
  reply.succeed(nullptr);
  m_host.exit_with(code->get<int>());
}

}  // namespace korvex
