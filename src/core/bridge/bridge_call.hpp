#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// A page call as the bridge bootstrap sends it.
struct BridgeCall {
  std::string command;
  nlohmann::json args;
  std::optional<std::string> key;  // absent when the message carries none
  std::uint32_t success_id = 0;
  std::uint32_t failure_id = 0;
};

// Reads a call from the JSON text of the posted message. Lone surrogates in
// its strings read as U+FFFD. Nothing when the text is not a call: not an
// object, nested deeper than kMaxJsonDepth, or without a string "cmd" and two
// unsigned callback ids. Every string of a call that is read is valid UTF-8.
[[nodiscard]] std::optional<BridgeCall> parse_bridge_call(std::string_view json_text);

}  // namespace korvex
