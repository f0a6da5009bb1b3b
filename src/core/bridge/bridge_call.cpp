/*
 * Turns a posted message into a BridgeCall in stages: a depth check on the raw text, surrogate
 * repair, parsing, then field checks before anything is copied out.
 */
#include "core/bridge/bridge_call.hpp"

#include "core/text/json_text.hpp"

namespace korvex {

std::optional<BridgeCall> parse_bridge_call(std::string_view json_text) {
  if (json_nesting_exceeds(json_text, kMaxJsonDepth)) return std::nullopt;
  const std::string text = replace_lone_surrogate_escapes(json_text);
  // With exceptions off, malformed text gives a discarded value, which is no object and so fails
  // the next check.
  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const auto cmd = parsed.find("cmd");
  const auto ok = parsed.find("callback");
  const auto err = parsed.find("error");
  if (cmd == parsed.end() || !cmd->is_string() || ok == parsed.end() || !ok->is_number_unsigned() ||
      err == parsed.end() || !err->is_number_unsigned())
    return std::nullopt;
  BridgeCall call;
  call.command = cmd->get<std::string>();
  // A missing "args" becomes {}, but one that is present is kept whatever its type, null included.
  call.args = parsed.value("args", nlohmann::json::object());
  if (const auto key = parsed.find("key"); key != parsed.end() && key->is_string())
    call.key = key->get<std::string>();
  call.success_id = static_cast<std::uint32_t>(ok->get<std::uint64_t>());
  call.failure_id = static_cast<std::uint32_t>(err->get<std::uint64_t>());
  return call;
}

}  // namespace korvex
