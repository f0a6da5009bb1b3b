/*
 * Wraps callback id and payload in one object, dumped compactly: indent -1 adds no line breaks.
 */
#include "core/bridge/bridge_answer.hpp"

namespace korvex {

std::string bridge_answer_json(std::uint32_t callback_id, const nlohmann::json& payload) {
  const nlohmann::json envelope = {{"id", callback_id}, {"payload", payload}};
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korvex
