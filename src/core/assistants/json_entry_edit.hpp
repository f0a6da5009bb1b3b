#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/assistants/json_scan.hpp"

namespace korvex {

// Where a named entry lives in a JSON settings file: under a top-level member
// that holds an object of entries by name.
struct JsonEntryPlace {
  JsonDialect dialect;
  std::string_view servers_key;
  std::string_view entry_name;
};

// An entry's members in the order written, each with its value's JSON text.
using JsonEntryMembers = std::vector<std::pair<std::string, std::string>>;

// Why an edit was refused: the text, without the file's name.
struct JsonEditRefusal {
  std::string reason;
};

// These take text that check_json_text accepted in `place.dialect`, or text
// that holds no value at all (nothing, white space, comments), and change only
// the bytes of the entry: the rest keeps its comments, order, indentation and
// line endings, and new text follows the file's indentation and line endings.

// The text with the entry set to `members` (replacing every entry of that name
// whole), creating the servers member, or the whole document, when absent.
[[nodiscard]] std::variant<std::string, JsonEditRefusal> put_json_entry(std::string_view text,
                                                                        const JsonEntryPlace& place,
                                                                        const JsonEntryMembers& members);

// The text without any entry of that name; the same text when there is none.
[[nodiscard]] std::variant<std::string, JsonEditRefusal> remove_json_entry(std::string_view text,
                                                                           const JsonEntryPlace& place);

// Whether an entry of that name is there.
[[nodiscard]] std::variant<bool, JsonEditRefusal> has_json_entry(std::string_view text, const JsonEntryPlace& place);

}  // namespace korvex
