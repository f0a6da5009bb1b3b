#include "core/bridge/command_args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

using nlohmann::json;

TEST(ReadStringArgument, ReadsTheTextAsSentAndIgnoresOtherMembers) {
  const auto args = json::parse(R"({"key": "  kx_123 é ", "extra": 5})");
  const auto key = read_string_argument(args, "set_key", "key");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key.value(), "  kx_123 \xC3\xA9 ");

  const auto empty = read_string_argument(json::parse(R"({"key": ""})"), "set_key", "key");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value(), "");
}

TEST(ReadStringArgument, MissingKeyOrNonObjectArguments) {
  const json no_key[] = {json::object(), json::parse(R"({"Key": "k", "keys": "k"})"),
                         json(),         json::array({"k"}),
                         json("k"),      json(5)};
  for (const std::string_view command : {"set_key", "add_to_claude"}) {
    const std::string expected = "invalid args `key` for command `" + std::string(command) +
                                 "`: command " + std::string(command) + " missing required key key";
    for (const auto& args : no_key) {
      const auto key = read_string_argument(args, command, "key");
      ASSERT_FALSE(key) << args.dump();
      EXPECT_EQ(key.error().message, expected) << args.dump();
    }
  }
}

TEST(ReadStringArgument, WrongTypesSayAStringWasExpected) {
  struct Case {
    std::string_view args;
    std::string_view reason;
  };
  const Case cases[] = {
      {R"({"key": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"key": -7})", "invalid type: integer `-7`, expected a string"},
      {R"({"key": 18446744073709551615})",
       "invalid type: integer `18446744073709551615`, expected a string"},
      {R"({"key": 1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"key": 2.0})", "invalid type: floating point `2.0`, expected a string"},
      {R"({"key": null})", "invalid type: null, expected a string"},
      {R"({"key": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"key": false})", "invalid type: boolean `false`, expected a string"},
      {R"({"key": {"value": "kx_SECRET"}})", "invalid type: map, expected a string"},
      {R"({"key": ["kx_SECRET"]})", "invalid type: sequence, expected a string"},
  };
  for (const std::string_view command : {"set_key", "add_to_claude"}) {
    for (const auto& c : cases) {
      const auto key = read_string_argument(json::parse(c.args), command, "key");
      ASSERT_FALSE(key) << c.args;
      EXPECT_EQ(key.error().message, "invalid args `key` for command `" + std::string(command) +
                                         "`: " + std::string(c.reason));
    }
  }
}

TEST(ReadOptionalStringArgument, AbsentOrNullIsNothingOtherTypesFail) {
  const auto absent = read_optional_string_argument(json::object(), "open", "with");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent.value(), std::nullopt);

  const auto null = read_optional_string_argument(json::parse(R"({"with": null})"), "open", "with");
  ASSERT_TRUE(null);
  EXPECT_EQ(null.value(), std::nullopt);

  const auto given =
      read_optional_string_argument(json::parse(R"({"with": "firefox"})"), "open", "with");
  ASSERT_TRUE(given);
  EXPECT_EQ(given.value(), "firefox");

  const auto wrong = read_optional_string_argument(json::parse(R"({"with": 5})"), "open", "with");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message,
            "invalid args `with` for command `open`: invalid type: integer `5`, expected a string");
}

TEST(ReadListedArgument, AcceptsOnlyAListedNameByteForByte) {
  const auto listed = [](std::string_view id) { return id == "zed" || id == "vscode"; };
  const std::string not_listed =
      "invalid args `id` for command `add_to_assistant`: not one of the names this command accepts";
  struct Case {
    json args;
    std::string answer;  // the id read, or the failure
  };
  const Case cases[] = {
      {json::parse(R"({"id": "zed"})"), "zed"},
      {json::parse(R"({"id": "vscode", "key": "kx_SECRET"})"), "vscode"},
      {json::parse(R"({"id": "Zed"})"), not_listed},
      {json::parse(R"({"id": "zed "})"), not_listed},
      {json::parse(R"({"id": "zed\u0000"})"), not_listed},
      {json::parse(R"({"id": "../zed"})"), not_listed},
      {json::parse(R"({"id": ""})"), not_listed},
      {json{{"id", std::string(1 << 20, 'z')}}, not_listed},
      {json::parse(R"({"id": ["zed"]})"),
       "invalid args `id` for command `add_to_assistant`: invalid type: sequence, expected a string"},
      {json::parse(R"({"ids": "zed"})"),
       "invalid args `id` for command `add_to_assistant`: command add_to_assistant missing required key id"},
  };
  for (const auto& c : cases) {
    const auto id = read_listed_argument(c.args, "add_to_assistant", "id", listed);
    EXPECT_EQ(id ? id.value() : id.error().message, c.answer) << c.args.dump().substr(0, 60);
  }
}

}  // namespace
}  // namespace korvex
