#include "core/bridge/open_target.hpp"

#include <gtest/gtest.h>

#include <locale>
#include <regex>
#include <string>

namespace korvex {
namespace {

using namespace std::string_literals;

const std::string kRefusal =
    R"(Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

struct TargetCase {
  std::string target;
  bool accepted;
};

const TargetCase kTargets[] = {
    {"https://korvexline.example/dashboard", true},
    {"http://127.0.0.1:8080/", true},
    {"mailto:support@korvexline.example", true},
    {"tel:5551234", true},
    {"https://ab", true},
    {"https://_x", true},
    {"https://a\xC3\xA9", true},  // anything may follow the first word character
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"https://", false},
    {"https://x", false},  // a word character, then at least one more
    {"https://-x", false},
    {"https://\xC3\xA9x", false},  // non-ASCII is not a word character
    {"ftp://x.example", false},
    {" https://x.example", false},
    {"HTTPS://x.example", false},
    {"https:x.example", false},
    {"mailto:", false},
    {"tel:+15551234", false},
    {"", false},
    // Line breaks: the whole target must match, so nothing may hide after one.
    {"https://x.example\nrm -rf ~", false},
    {"https://x.example\r\nX: y", false},
    {"https://x.example\n", false},
    {"https://x\ny", false},
    // An embedded NUL would cut the address handed on to something unchecked.
    {"https://x.example\0file:///etc"s, false},
};

TEST(OpenTarget, AcceptsOnlyWhatThePatternMatchesWhole) {
  for (const auto& c : kTargets) {
    const auto status = validate_open_target(c.target);
    EXPECT_EQ(status.ok(), c.accepted) << c.target;
    if (!status) {
      EXPECT_EQ(status.error().message, kRefusal) << c.target;
    }
  }
}

TEST(OpenTarget, AgreesWithARegexEngineReadingThePatternText) {
  // An independent reading of the pattern constant: ECMAScript "." excludes
  // line feed and carriage return, and the classic locale's \w is ASCII.
  std::regex pattern;
  pattern.imbue(std::locale::classic());
  pattern.assign(std::string(kOpenTargetPattern), std::regex::ECMAScript);
  for (const auto& c : kTargets) {
    if (c.target.find('\0') != std::string::npos) continue;  // refused on purpose, see above
    EXPECT_EQ(std::regex_match(c.target, pattern), c.accepted) << c.target;
  }
}

TEST(OpenTarget, LongTargetsAreMatchedWithoutExhaustingTheStack) {
  const std::string long_target = "https://x.example/" + std::string(1 << 20, 'a');
  EXPECT_TRUE(validate_open_target(long_target).ok());
  EXPECT_FALSE(validate_open_target(long_target + "\n").ok());
}

TEST(OpenerProgram, OnlyBareProgramNames) {
  struct Case {
    std::string with;
    bool accepted;
  };
  const Case cases[] = {
      {"xdg-open", true},    {"firefox", true},       {"google-chrome", true},
      {"kde-open5", true},   {"my_opener.sh", true},  {"", false},
      {".", false},          {"..", false},           {"/usr/bin/firefox", false},
      {"../firefox", false}, {"bin\\firefox", false}, {"fire fox", false},
      {"firefox;id", false}, {"$(id)", false},        {"`id`", false},
      {"a|b", false},        {"a&b", false},          {"a>b", false},
      {"firefox\n", false},  {"\xC3\xA9", false},     {"fire\0fox"s, false},
  };
  for (const auto& c : cases) {
    const auto status = validate_opener_program(c.with);
    EXPECT_EQ(status.ok(), c.accepted) << c.with;
    if (!status) {
      EXPECT_EQ(status.error().message,
                "invalid args `with` for command `open`: expected the bare name of an opener "
                "program");
    }
  }
}

}  // namespace
}  // namespace korvex
