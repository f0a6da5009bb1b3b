#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// Strict JSON, or the dialect editors write for settings: comments ("//" to the
// line's end, "/* */") and a comma after an object's or array's last element.
enum class JsonDialect { strict, with_comments };

struct JsonSyntaxError {
  std::size_t offset;
  std::string what;
};

// Checks that `text` is one JSON value of `dialect` (a UTF-8 byte order mark
// and white space around it allowed) nesting at most `max_depth` arrays and
// objects. Runs without recursion. When `strict_copy` is given it receives the
// same text with comments and trailing commas blanked out by spaces, which any
// JSON reader reads, at the same byte offsets.
[[nodiscard]] std::optional<JsonSyntaxError> check_json_text(std::string_view text, JsonDialect dialect,
                                                            std::size_t max_depth,
                                                            std::string* strict_copy = nullptr);

// The queries below take text that check_json_text accepted.

// The offset of the first byte at or after `pos` that is neither white space,
// a comment nor the byte order mark.
std::size_t skip_json_trivia(std::string_view text, std::size_t pos);

// The offset just past the value starting at `pos`.
std::size_t skip_json_value(std::string_view text, std::size_t pos);

struct JsonMember {
  std::string key;  // decoded
  std::size_t key_begin;
  std::size_t value_begin;
  std::size_t value_end;
  std::size_t comma;  // npos when no comma follows the value
};

struct JsonObjectView {
  std::size_t open;   // the '{'
  std::size_t close;  // the '}'
  std::vector<JsonMember> members;
};

// The members of the object whose '{' is at `open`, in the file's order.
JsonObjectView read_json_object(std::string_view text, std::size_t open);

}  // namespace korvex
