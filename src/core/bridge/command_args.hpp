#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// Reads the required string argument `name` of `command` from the call's
// arguments. An `args` that is not an object has no arguments at all. The
// failure is "invalid args `{name}` for command `{command}`: {reason}", with a
// missing-key reason or a type-mismatch reason that never quotes a text value.
[[nodiscard]] Result<std::string> read_string_argument(const nlohmann::json& args,
                                                       std::string_view command,
                                                       std::string_view name);

// The same for an optional argument: absent or null reads as nothing.
[[nodiscard]] Result<std::optional<std::string>> read_optional_string_argument(
    const nlohmann::json& args, std::string_view command, std::string_view name);

}  // namespace korvex
