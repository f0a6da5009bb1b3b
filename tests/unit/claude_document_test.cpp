/*
 * Checks the editing of the configuration text in memory, without touching files.
 * edit_claude_document takes the old bytes, a path used only in error texts and a key, and gives
 * back the whole new document or an error. parse_claude_document and write_claude_document are
 * also run as a pair, which shows the written form of single numbers and strings. Where the code
 * is meant to agree with the JSON library, that library serves as the reference.
 */
#include "core/claude/claude_document.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

namespace korvex {
namespace {

using nlohmann::json;

constexpr std::string_view kPath = "/home/u/.config/Claude/claude_desktop_config.json";

// A refusal is recorded as a failure and gives an empty string, so the calling test goes on and
// its own comparison fails too.
std::string edited(std::string_view bytes, std::string_view key = "key-1") {
  auto result = edit_claude_document(bytes, kPath, key);
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result.ok() ? result.value() : std::string();
}

// The written form of one value, cut out of a document that holds only it.
std::string written_value(std::string_view value_text) {
  const std::string document = "{\"v\": " + std::string(value_text) + "}";
  auto parsed = parse_claude_document(document, kPath);
  EXPECT_TRUE(parsed.ok()) << value_text;
  if (!parsed.ok()) return {};
  const std::string written = write_claude_document(parsed.value());
  const std::string prefix = "{\n  \"v\": ";
  EXPECT_TRUE(written.starts_with(prefix) && written.ends_with("\n}")) << written;
  // Cuts off 9 characters in front and 2 at the end. For 1.50 the document written is 14 long,
  // which leaves the 3 of "1.5". Values that span lines keep the indent they have inside the
  // document.
  return written.substr(prefix.size(), written.size() - prefix.size() - 2);
}

TEST(ClaudeDocument, FirstRegistrationWritesTheFourteenLineDocument) {
  const std::string expected =
      "{\n"
      "  \"mcpServers\": {\n"
      "    \"korvexline\": {\n"
      "      \"args\": [\n"
      "        \"-y\",\n"
      "        \"korvexline-mcp\"\n"
      "      ],\n"
      "      \"command\": \"npx\",\n"
      "      \"env\": {\n"
      "        \"KORVEX_KEY\": \"kx_live_123\"\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}";
  // Blank input counts as an empty document, so an empty file is filled in and not refused as
  // invalid JSON.
  for (const std::string_view empty : {"", " ", " \t\r\n\n  "}) {
    EXPECT_EQ(edited(empty, "kx_live_123"), expected) << "input: [" << empty << "]";
  }
  EXPECT_EQ(edited("{}", "kx_live_123"), expected);
  EXPECT_EQ(edited("{\"mcpServers\": {}}", "kx_live_123"), expected);
}

TEST(ClaudeDocument, KeepsEveryOtherMemberSortedAndReplacesOnlyOurEntry) {
  // The old korvexline entry carries a member "extra" that must vanish, since our entry is
  // replaced whole and not merged. The other servers and members have to survive, with integers up
  // to the ends of the 64-bit ranges.
  const std::string fixture = R"({
  "zeta": {"nested": {"deep": [1, 2.5, {"x": null, "w": false}], "empty": {}, "none": []}},
  "globalShortcut": "Ctrl+Space",
  "mcpServers": {
    "weather": {"command": "node", "args": ["/srv/weather/index.js"], "env": {"TOKEN": "t/1"}},
    "korvexline": {"command": "old", "extra": true, "env": {"KORVEX_KEY": "old"}},
    "Alpha": {"url": "https://example.com/a/b?x=1"}
  },
  "big": 9007199254740993,
  "huge": 18446744073709551615,
  "negative": -9223372036854775808,
  "price": 1.50,
  "ratio": 0.1,
  "unicode": "h\u00e9llo ✓ 😀",
  "slash": "a\/b/c",
  "dup": 1,
  "dup": "last"
})";
  const std::string expected = R"({
  "big": 9007199254740993,
  "dup": "last",
  "globalShortcut": "Ctrl+Space",
  "huge": 18446744073709551615,
  "mcpServers": {
    "Alpha": {
      "url": "https://example.com/a/b?x=1"
    },
    "korvexline": {
      "args": [
        "-y",
        "korvexline-mcp"
      ],
      "command": "npx",
      "env": {
        "KORVEX_KEY": "key-1"
      }
    },
    "weather": {
      "args": [
        "/srv/weather/index.js"
      ],
      "command": "node",
      "env": {
        "TOKEN": "t/1"
      }
    }
  },
  "negative": -9223372036854775808,
  "price": 1.5,
  "ratio": 0.1,
  "slash": "a/b/c",
  "unicode": "héllo ✓ 😀",
  "zeta": {
    "nested": {
      "deep": [
        1,
        2.5,
        {
          "w": false,
          "x": null
        }
      ],
      "empty": {},
      "none": []
    }
  }
})";
  const std::string once = edited(fixture);
  EXPECT_EQ(once, expected);
  // Editing the result again with the same key changes nothing, so repeated registration does not
  // disturb the file.
  EXPECT_EQ(edited(once), once);
  // The JSON library's own pretty printer agrees on this document.
  EXPECT_EQ(once, json::parse(once).dump(2));
}

TEST(ClaudeDocument, SortsNamesByteWiseAndKeepsTheLastOfARepeatedName) {
  // Upper case comes before lower case, and "é" starts with the byte 0xC3, so it lands behind "z".
  // A name ending in NUL sorts after "a" but before "ab", which fails if names are compared as C
  // strings.
  const std::string written = edited(R"({"b": 1, "é": 2, "B": 3, "ab": 4, "a": 5, "": 6, "z": 7,
                                         "d": 1, "d": {"x": [1]}, "a\u0000": 8})");
  const std::string expected = R"({
  "": 6,
  "B": 3,
  "a": 5,
  "a\u0000": 8,
  "ab": 4,
  "b": 1,
  "d": {
    "x": [
      1
    ]
  },
  "mcpServers": {)";
  // Only the two ends are compared; what lies between them is our own entry, covered by the tests
  // above.
  EXPECT_TRUE(written.starts_with(expected)) << written;
  EXPECT_TRUE(written.ends_with("\n  },\n  \"z\": 7,\n  \"é\": 2\n}")) << written;
}

TEST(ClaudeDocument, WritesNumbersAsIntegersOrShortestDoubles) {
  struct Case {
    std::string_view read;
    std::string_view written;
  };
  // Integers stay exact up to 18446744073709551615; one more no longer fits 64 bits and becomes a
  // double. Doubles switch to an exponent from 1e15 upwards and below 0.0001. "-0" is an integer
  // and loses its sign, "-0.0" is a double and keeps it.
  const Case cases[] = {
      {"1.50", "1.5"},
      {"0.1", "0.1"},
      {"1e300", "1e+300"},
      {"-0.0", "-0.0"},
      {"-0", "0"},
      {"1.0", "1.0"},
      {"1E2", "100.0"},
      {"100", "100"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"123456789012345.6", "123456789012345.6"},
      {"1234567890123456.7", "1.2345678901234568e+15"},
      {"999999999999999.0", "999999999999999.0"},
      {"1e15", "1e+15"},
      {"9007199254740993", "9007199254740993"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"1e-400", "0.0"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5.028351117114574e+132", "5.028351117114574e+132"},
      {"-3.556169393814842e-26", "-3.556169393814842e-26"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written_value(c.read), c.written) << c.read;
    const json read = json::parse(c.read);
    const json reread = json::parse(c.written);
    // A double must stay a double: 1E2 is written as 100.0, because 100 would be read back as an
    // integer.
    EXPECT_EQ(reread.is_number_float(), read.is_number_float()) << c.read;
    EXPECT_EQ(reread, read) << c.read;
    if (read.is_number_float()) {
      // -0.0 and 0.0 compare equal, so the equality above would not notice a lost sign.
      EXPECT_EQ(std::signbit(reread.get<double>()), std::signbit(read.get<double>())) << c.read;
    }
  }
}

TEST(ClaudeDocument, WritesDoublesAsTheLibraryPrinterDoesUnlessItIsNotShortest) {
  // The JSON library's printer gives about one double in a thousand a digit
  // more than it needs, and now and then another last digit of the same
  // length; everywhere else the written form is the same text.
  std::mt19937_64 bits(20240611);
  int shorter = 0;
  for (int i = 0; i < 30000; ++i) {
    const double value = std::bit_cast<double>(bits());
    // Random bits also form infinities and NaNs, for which JSON has no number.
    if (!std::isfinite(value)) continue;
    const std::string library = json(value).dump();
    const std::string ours = written_value(library);
    if (ours == library) continue;
    EXPECT_LE(ours.size(), library.size()) << library;
    // A text that differs from the library's must still read back as exactly the same double, and
    // it may not be longer.
    EXPECT_EQ(json::parse(ours).get<double>(), value) << ours;
    if (ours.size() < library.size()) ++shorter;
  }
  // Guards the test itself: with about one case in a thousand, 30000 draws should give some
  // thirty. None at all would mean that the shorter form was never exercised.
  EXPECT_GT(shorter, 0);
}

TEST(ClaudeDocument, EscapesStringsOnlyWhereJsonRequires) {
  struct Case {
    std::string_view read;
    std::string_view written;
  };
  // DEL and characters beyond ASCII are written as themselves, and a surrogate pair joins into one
  // character. Control characters without a short escape use lower-case hex, so 001F becomes 001f.
  // The last case shows that member names are escaped like values.
  const Case cases[] = {
      {R"("a\"b\\c")", R"("a\"b\\c")"},
      {R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {R"("\u0000\u0001\u001F")", R"("\u0000\u0001\u001f")"},
      {R"("\u007f")", "\"\x7f\""},
      {R"("\/ and /")", R"("/ and /")"},
      {R"("\u00e9\u2713\ud83d\ude00")", "\"é✓😀\""},
      {"\"é✓😀\"", "\"é✓😀\""},
      {R"({"\u0001\"": 1})", "{\n    \"\\u0001\\\"\": 1\n  }"},
  };
  for (const auto& c : cases) EXPECT_EQ(written_value(c.read), c.written) << c.read;
}

TEST(ClaudeDocument, KeyRoundTripsThroughTheWrittenForm) {
  // The explicit length 2 is needed for the key that starts with NUL, since a plain literal would
  // end there and test an empty key.
  for (const std::string_view key : {std::string_view("q\"b\\n\nc\x01\x1f/é"),
                                     std::string_view("\0z", 2), std::string_view("")}) {
    const std::string written = edited("", key);
    EXPECT_EQ(
        json::parse(written)["mcpServers"]["korvexline"]["env"]["KORVEX_KEY"].get<std::string>(),
        key);
  }
  // The key holds a backslash followed by n and also a real line break; they must come out as two
  // different escapes.
  EXPECT_NE(edited("", "q\"b\\n\nc\x01/").find(R"("KORVEX_KEY": "q\"b\\n\nc\u0001/")"),
            std::string::npos);
  EXPECT_NE(edited("", "").find("\n        \"KORVEX_KEY\": \"\"\n"), std::string::npos);
}

TEST(ClaudeDocument, RefusesAKeyThatIsNotUtf8WithoutShowingIt) {
  const auto result = edit_claude_document("", kPath, "secret\xff");
  ASSERT_FALSE(result.ok());
  // Comparing the whole message shows that no part of the key reaches it, where a log could keep
  // it.
  EXPECT_EQ(result.error().message, "the Korvex key is not valid UTF-8");
}

TEST(ClaudeDocument, RefusesServersThatAreNotAnObject) {
  // A missing mcpServers is added, but one of another type is the user's data, and adding our
  // entry would overwrite it.
  for (const std::string_view servers :
       {"[]", "[{\"korvexline\": {}}]", "\"text\"", "null", "0", "true"}) {
    const std::string file = "{\"other\": 1, \"mcpServers\": " + std::string(servers) + "}";
    const auto result = edit_claude_document(file, kPath, "key-1");
    ASSERT_FALSE(result.ok()) << servers;
    EXPECT_EQ(result.error().message, "mcpServers is not an object") << servers;
  }
}

TEST(ClaudeDocument, EditsNestingUpToTheLimit) {
  // The document object is the first level: 511 arrays inside it make 512.
  const std::string deepest = "{\"a\": " + std::string(511, '[') + std::string(511, ']') + "}";
  const auto result = edit_claude_document(deepest, kPath, "key-1");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(nlohmann::json::parse(result.value())["mcpServers"]["korvexline"]["env"]["KORVEX_KEY"], "key-1");
}

TEST(ClaudeDocument, RefusesFilesItCannotEditWithoutLosingSettings) {
  const std::string path(kPath);
  struct Case {
    std::string bytes;
    std::string text;
  };
  // 1E400 does not fit a double and must not turn into infinity. The text of 17 bytes is two
  // objects of 8 around a NUL, which a C string reader would cut to a valid first half. C0 AF is
  // an overlong slash and ED A0 80 an encoded surrogate, both forbidden in UTF-8. In the last case
  // 512 arrays and the object make 513 levels, one too many.
  const Case cases[] = {
      {"[]", path + " is not a JSON object"},
      {"[{\"mcpServers\": {}}]", path + " is not a JSON object"},
      {"\"{}\"", path + " is not a JSON object"},
      {"null", path + " is not a JSON object"},
      {"7", path + " is not a JSON object"},
      {"{", path + " is not valid JSON"},
      {"{\"a\": 1,}", path + " is not valid JSON"},
      {"{} {}", path + " is not valid JSON"},
      {"// settings\n{}", path + " is not valid JSON"},
      {"{\"a\": 1E400}", path + " is not valid JSON"},
      {"{\"a\": \"\\ud800\"}", path + " is not valid JSON"},
      {std::string("{\"a\": 1}\0{\"b\": 2}", 17), path + " is not valid JSON"},
      {"{\"a\": \"caf\xe9\"}", path + " is not valid UTF-8"},
      {"\xff\xfe{}", path + " is not valid UTF-8"},
      {"{\"a\": \"\xc0\xaf\"}", path + " is not valid UTF-8"},
      {"{\"a\": \"\xed\xa0\x80\"}", path + " is not valid UTF-8"},
      {"{\"a\": " + std::string(512, '[') + std::string(512, ']') + "}", path + " is nested more than 512 levels deep"},
  };
  for (const auto& c : cases) {
    const auto result = edit_claude_document(c.bytes, kPath, "key-1");
    ASSERT_FALSE(result.ok()) << c.bytes;
    EXPECT_EQ(result.error().message, c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace korvex
