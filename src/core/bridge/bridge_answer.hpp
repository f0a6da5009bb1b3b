#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace korvex {

// The JSON text that settles a page call: the page's callback id and the
// payload. Invalid UTF-8 in the payload is replaced rather than aborting the
// answer.
std::string bridge_answer_json(std::uint32_t callback_id, const nlohmann::json& payload);

}  // namespace korvex
