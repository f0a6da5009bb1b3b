#include "core/text/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/bridge/bridge_call.hpp"

namespace korvex {
namespace {

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonText, CountsNestingOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool exceeds;
  };
  const Case cases[] = {
      {"{}", 1, false},
      {"{\"a\": []}", 1, true},
      {"{\"a\": \"[[[[\"}", 1, false},
      {"{\"a\": \"\\\"[[\"}", 1, false},  // an escaped quote does not end the string
      {"[{}, {}, {}]", 2, false},
      {nested(512), 512, false},
      {nested(513), 512, true},
      {nested(100000), 512, true},
      {"]]]][", 1, false},  // stray closers do not lower the count below zero
  };
  for (const auto& c : cases) EXPECT_EQ(json_nesting_exceeds(c.text, c.limit), c.exceeds) << c.text.substr(0, 40);
}

TEST(JsonText, ReplacesOnlyLoneSurrogateEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {R"({"k": "\ud800"})", R"({"k": "\ufffd"})"},
      {R"({"k": "a\uDBFFb"})", R"({"k": "a\ufffdb"})"},
      {R"({"k": "\udc00\ud800"})", R"({"k": "\ufffd\ufffd"})"},
      {R"({"k": "\ud83d\ude00"})", R"({"k": "\ud83d\ude00"})"},  // a pair stays
      {R"({"k": "\ud83d\ud83d\ude00"})", R"({"k": "\ufffd\ud83d\ude00"})"},
      {R"({"k": "\\ud800"})", R"({"k": "\\ud800"})"},  // an escaped backslash, then text
      {R"({"\ud800": 1})", R"({"\ufffd": 1})"},
      {R"(["\u0041", "\ud800)", R"(["\u0041", "\ufffd)"},
      {R"(\ud800)", R"(\ud800)"},  // outside a string it is no escape
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogate_escapes(c.in), c.out);
}

TEST(BridgeCall, ReadsCallsAndLoneSurrogatesAsReplacementCharacters) {
  const auto call = parse_bridge_call(
      R"({"cmd": "set_key", "args": {"key": "a\ud800b"}, "key": "K", "callback": 7, "error": 4294967295})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "set_key");
  EXPECT_EQ(call->args, (nlohmann::json{{"key", "a\xEF\xBF\xBD" "b"}}));
  EXPECT_EQ(call->key, "K");
  EXPECT_EQ(call->success_id, 7u);
  EXPECT_EQ(call->failure_id, 4294967295u);

  const auto keyless = parse_bridge_call(R"({"cmd": "get_key", "callback": 1, "error": 2})");
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->key, std::nullopt);
  EXPECT_EQ(keyless->args, nlohmann::json::object());
}

TEST(BridgeCall, WhatIsNoCallIsNothing) {
  const std::string not_calls[] = {
      "",
      "[]",
      R"({"cmd": 1, "callback": 1, "error": 2})",
      R"({"cmd": "x", "callback": -1, "error": 2})",
      R"({"cmd": "x", "callback": 1})",
      R"({"cmd": "x", "callback": 1, "error": 2)",
      R"({"cmd": "x", "callback": 1, "error": 2, "args": )" + nested(600) + "}",
  };
  for (const auto& text : not_calls) EXPECT_FALSE(parse_bridge_call(text)) << text.substr(0, 60);
}

}  // namespace
}  // namespace korvex
