#pragma once

#include <nlohmann/json.hpp>
#include <functional>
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

// The same for a required string that must be one of a fixed set of names,
// byte for byte (an assistant's id): anything `is_listed` does not accept fails
// with "... : not one of the names this command accepts", which, like every
// other argument failure, never quotes what was sent.
[[nodiscard]] Result<std::string> read_listed_argument(const nlohmann::json& args, std::string_view command,
                                                       std::string_view name,
                                                       const std::function<bool(std::string_view)>& is_listed);

}  // namespace korvex
