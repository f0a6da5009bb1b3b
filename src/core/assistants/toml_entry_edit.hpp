#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvex {

// Where a named entry lives in a TOML file: the table "[<table_key>.<entry_name>]".
struct TomlEntryPlace {
  std::string_view table_key;
  std::string_view entry_name;
};

// The entry's keys in the order written, each with its value's TOML text.
using TomlEntryKeys = std::vector<std::pair<std::string, std::string>>;

// Why an edit was refused: the text, without the file's name.
struct TomlEditRefusal {
  std::string reason;
};

// These read the whole text as TOML first (refusing text that is not, or that
// nests too deep) and change only the entry's lines: the rest keeps its
// comments, order, spacing and line endings. An entry written in another form
// than its own table (dotted keys, an inline table) is refused rather than
// rewritten. The result is read back and checked to hold exactly the same
// values as before apart from the entry.

// The text with the entry's table replaced whole by `keys` (its sub-tables
// too), or added at the end.
[[nodiscard]] std::variant<std::string, TomlEditRefusal> put_toml_entry(std::string_view text,
                                                                        const TomlEntryPlace& place,
                                                                        const TomlEntryKeys& keys);

// The text without the entry's table and its sub-tables; the same text when
// it is not there.
[[nodiscard]] std::variant<std::string, TomlEditRefusal> remove_toml_entry(std::string_view text,
                                                                           const TomlEntryPlace& place);

[[nodiscard]] std::variant<bool, TomlEditRefusal> has_toml_entry(std::string_view text, const TomlEntryPlace& place);

// A TOML basic string holding `text` (UTF-8).
std::string toml_string(std::string_view text);

}  // namespace korvex
