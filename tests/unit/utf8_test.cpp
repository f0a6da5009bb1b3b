/*
 * Checks strict UTF-8 validation and lossy repair against one shared table, then how an
 * environment variable's empty value is read.
 */
#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base/environment.hpp"

namespace korvex {
namespace {

TEST(Utf8, ValidatesStrictlyAndReplacesEachMaximalInvalidPrefixOnce) {
  struct Case {
    std::string_view in;
    std::string_view lossy;  // equal to `in` exactly when it is valid
  };
  // A valid beginning such as E2 9C collapses into one EF BF BD, while F4 cannot be followed by
  // 90, so F4 and the three bytes after it give four. The NUL case passes its length because a
  // plain literal would end at the NUL.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {std::string_view("nul\0inside", 10), std::string_view("nul\0inside", 10)},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\x80", "\xEF\xBF\xBD"},
      {"\xE2\x9C", "\xEF\xBF\xBD"},  // truncated three-byte sequence: one replacement
      {"\xE2\x9C" "a", "\xEF\xBF\xBD" "a"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: lead and two strays
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    EXPECT_EQ(is_utf8(c.in), c.in == c.lossy) << c.in;
  }
}

TEST(Environment, AnEmptyValueCountsAsUnset) {
  constexpr const char* kName = "KORVEX_ENVIRONMENT_TEST";
  unsetenv(kName);
  EXPECT_EQ(environment_variable(kName), std::nullopt);
  setenv(kName, "", 1);
  EXPECT_EQ(environment_variable(kName), std::nullopt);
  setenv(kName, " ", 1);
  EXPECT_EQ(environment_variable(kName), " ");
  setenv(kName, "/tmp/cfg", 1);
  EXPECT_EQ(environment_variable(kName), "/tmp/cfg");
  // A failed EXPECT does not leave the test, so the variable is cleared for later tests in this
  // process.
  unsetenv(kName);
}

}  // namespace
}  // namespace korvex
