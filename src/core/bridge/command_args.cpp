/*
 * Pulls string arguments out of a call's JSON and turns a missing or wrongly typed value into one
 * uniform error text. The required read does the look-up and the type test; the optional read
 * filters out absent and null values first, and the listed read adds a name test afterwards, so
 * both share its wording. Nothing is kept between calls.
 */
#include "core/bridge/command_args.hpp"

namespace korvex {
namespace {

// What the value is, in the wording the page sees after "invalid type: ".
// Numbers and booleans are shown; texts, arrays and objects never are, so no
// argument's content reaches an error text.
std::string describe_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return "boolean `" + value.dump() + "`";
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Type::number_float:
      return "floating point `" + value.dump() + "`";
    case Type::object:
      return "map";
    case Type::array:
      return "sequence";
    case Type::binary:
      return "byte array";
    case Type::string:
      return "string";
    case Type::discarded:
      break;
  }
  // Reached by discarded values, which find_argument already reports as absent, so the readers
  // here never show this text.
  return "unknown value";
}

Error argument_failure(std::string_view command, std::string_view name, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(name).append("` for command `").append(command).append("`: ").append(reason);
  return make_error(std::move(text));
}

// The key appears twice in the result: for `path` of `open` it reads "invalid args `path` for
// command `open`: command open missing required key path".
Error missing_argument(std::string_view command, std::string_view name) {
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(name);
  return argument_failure(command, name, reason);
}

// The pointer refers into `args`, so it is valid only while that object lives unchanged. A null
// value still counts as found: the required read then reports a wrong type, not a missing key.
const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(name);
  if (found == args.end() || found->is_discarded()) return nullptr;
  return &*found;
}

}  // namespace

Result<std::string> read_string_argument(const nlohmann::json& args, std::string_view command,
                                         std::string_view name) {
  const auto* value = find_argument(args, name);
  if (value == nullptr) return missing_argument(command, name);
  if (!value->is_string()) {
    return argument_failure(command, name,
                            "invalid type: " + describe_value(*value) + ", expected a string");
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> read_optional_string_argument(const nlohmann::json& args,
                                                                 std::string_view command,
                                                                 std::string_view name) {
  const auto* value = find_argument(args, name);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  // The value is present and not null here, so the only failure left is a wrong type, worded as
  // for a required argument.
  auto text = read_string_argument(args, command, name);
  if (!text) return text.error();
  return std::optional<std::string>{std::move(text).value()};
}

Result<std::string> read_listed_argument(const nlohmann::json& args, std::string_view command,
                                         std::string_view name,
                                         const std::function<bool(std::string_view)>& is_listed) {
  auto text = read_string_argument(args, command, name);
  if (!text) return text;
  if (!is_listed(text.value())) return argument_failure(command, name, "not one of the names this command accepts");
  return text;
}

}  // namespace korvex
