#include "core/assistants/toml_entry_edit.hpp"

#include <algorithm>
#include <optional>
#include <toml++/toml.h>

#include "core/assistants/line_end.hpp"

namespace korvex {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

// Just past the line break ending the line that holds `pos`.
std::size_t next_line(std::string_view text, std::size_t pos) {
  const std::size_t newline = text.find('\n', pos);
  return newline == npos ? text.size() : newline + 1;
}

std::size_t skip_string(std::string_view text, std::size_t pos) {
  const char quote = text[pos];
  const std::string triple(3, quote);
  if (text.substr(pos).starts_with(triple)) {
    pos += 3;
    for (;;) {
      if (quote == '"' && text[pos] == '\\') {
        pos += 2;
      } else if (text.substr(pos).starts_with(triple)) {
        pos += 3;
        // Up to two quotes may close the content just before the delimiter.
        for (int extra = 0; extra < 2 && pos < text.size() && text[pos] == quote; ++extra) ++pos;
        return pos;
      } else {
        ++pos;
      }
    }
  }
  ++pos;
  while (text[pos] != quote) pos += quote == '"' && text[pos] == '\\' ? 2 : 1;
  return pos + 1;
}

std::size_t skip_value(std::string_view text, std::size_t pos) {
  if (text[pos] == '"' || text[pos] == '\'') return skip_string(text, pos);
  if (text[pos] != '[' && text[pos] != '{') {
    while (pos < text.size() && std::string_view(",]}#\r\n").find(text[pos]) == npos) ++pos;
    return pos;
  }
  std::size_t depth = 0;
  do {
    const char c = text[pos];
    if (c == '"' || c == '\'') {
      pos = skip_string(text, pos);
    } else if (c == '#') {
      pos = text.find('\n', pos);
    } else {
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') --depth;
      ++pos;
    }
  } while (depth > 0);
  return pos;
}

// A dotted key's parts, decoded far enough to compare them with plain names.
std::vector<std::string> read_key(std::string_view text, std::size_t& pos) {
  std::vector<std::string> parts;
  for (;;) {
    pos = skip_blanks(text, pos);
    std::string part;
    if (text[pos] == '"' || text[pos] == '\'') {
      const std::size_t end = skip_string(text, pos);
      const std::string_view inner = text.substr(pos + 1, end - pos - 2);
      if (text[pos] == '\'') {
        part = inner;
      } else {
        for (std::size_t i = 0; i < inner.size(); ++i) {
          if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
          part += inner[i];
        }
      }
      pos = end;
    } else {
      while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_' ||
                                   text[pos] == '-')) {
        part += text[pos++];
      }
    }
    parts.push_back(std::move(part));
    pos = skip_blanks(text, pos);
    if (pos >= text.size() || text[pos] != '.') return parts;
    ++pos;
  }
}

struct Statement {
  enum class Kind { trivia, header, key_value } kind;
  std::size_t begin;
  std::size_t end;  // just past its last line's break
  std::vector<std::string> keys;  // a header's
};

// The file as a list of statements, each whole lines. Takes valid TOML.
std::vector<Statement> scan(std::string_view text) {
  std::vector<Statement> statements;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    pos = skip_blanks(text, pos);
    if (pos >= text.size() || text[pos] == '#' || text[pos] == '\n' || text[pos] == '\r') {
      pos = next_line(text, pos);
      statements.push_back({Statement::Kind::trivia, begin, pos, {}});
    } else if (text[pos] == '[') {
      const bool array = text.substr(pos).starts_with("[[");
      pos += array ? 2 : 1;
      std::vector<std::string> keys = read_key(text, pos);
      if (array) keys.insert(keys.begin(), "[[");  // never equal to a table's keys
      pos = next_line(text, pos);
      statements.push_back({Statement::Kind::header, begin, pos, std::move(keys)});
    } else {
      read_key(text, pos);
      pos = skip_blanks(text, pos + 1);  // past '='
      pos = next_line(text, skip_value(text, pos));
      statements.push_back({Statement::Kind::key_value, begin, pos, {}});
    }
  }
  return statements;
}

struct Range {
  std::size_t begin;
  std::size_t end;
};

// The byte ranges of the entry's table and its sub-tables: each from its
// header to its last setting; comments after that belong to what follows.
std::vector<Range> entry_ranges(std::string_view text, const TomlEntryPlace& place) {
  const std::vector<std::string> own{std::string(place.table_key), std::string(place.entry_name)};
  std::vector<Range> ranges;
  std::optional<Range> open;
  const auto close = [&] {
    if (open) ranges.push_back(*open);
    open.reset();
  };
  for (const Statement& statement : scan(text)) {
    if (statement.kind == Statement::Kind::header) {
      close();
      const std::vector<std::string>& keys = statement.keys;
      const bool ours = keys.size() >= own.size() && std::equal(own.begin(), own.end(), keys.begin());
      if (ours) open = Range{statement.begin, statement.end};
    } else if (statement.kind == Statement::Kind::key_value && open) {
      open->end = statement.end;
    }
  }
  close();
  return ranges;
}

// Whether a quote at `pos` stands where a key or a value starts, the only
// places the TOML reader takes it as opening a string: after "=", "[", "{",
// ",", "." or first on its line. Elsewhere it is an error to that reader,
// which may then read on through what follows as plain text.
bool opens_value(std::string_view text, std::size_t pos, std::string_view after) {
  while (pos > 0 && is_blank(text[pos - 1])) --pos;
  return pos == 0 || after.find(text[pos - 1]) != npos;
}

bool opens_string(std::string_view text, std::size_t pos) { return opens_value(text, pos, "=[{,.\n"); }

// The offset of the first byte above ASCII outside strings and comments (or
// of a quote, bracket or comma where no TOML can have one),
// where TOML allows none. The TOML library's check of such characters as
// white space reaches an "unreachable" branch for some of them (U+00A1 to
// U+0499), which is undefined behaviour, so they are refused before it reads
// the text. Bounds-checked throughout: the text is not yet known to be TOML.
std::size_t stray_non_ascii(std::string_view text) {
  std::size_t pos = 0;
  std::size_t stray = npos;
  std::size_t depth = 0;  // of arrays, inline tables and table headers
  const auto skip_to = [&](std::string_view end, bool escapes, bool stop_at_line_end) {
    while (pos < text.size()) {
      if (escapes && text[pos] == '\\') {
        // The reader asks of what follows a backslash whether it is white
        // space (a line continuation), to its first other character, so
        // that may not be beyond ASCII either.
        std::size_t next = pos + 1;
        while (next < text.size() && std::string_view(" \t\r\n").find(text[next]) != npos) ++next;
        if (next < text.size() && static_cast<unsigned char>(text[next]) >= 0x80) {
          stray = next;
          return;
        }
        pos += 2;
      } else if (text.substr(pos).starts_with(end)) {
        pos += end.size();
        return;
      } else if (stop_at_line_end && text[pos] == '\n') {
        return;
      } else {
        ++pos;
      }
    }
  };
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with(R"(""")")) {
      if (!opens_string(text, pos)) return pos;
      pos += 3;
      skip_to(R"(""")", true, false);
      if (stray != npos) return stray;
    } else if (rest.starts_with("'''")) {
      if (!opens_string(text, pos)) return pos;
      pos += 3;
      skip_to("'''", false, false);
    } else if (rest[0] == '"' || rest[0] == '\'') {
      // A quote, bracket or comma out of place makes the text no TOML; the
      // reader's scan of such a token may run on past it, so it is refused here.
      if (!opens_string(text, pos)) return pos;
      ++pos;
      skip_to(rest.substr(0, 1), rest[0] == '"', true);
      if (stray != npos) return stray;
    } else if (rest[0] == '[' || rest[0] == '{') {
      if (!opens_value(text, pos, "=[{,\n")) return pos;
      ++depth;
      ++pos;
    } else if (rest[0] == ']' || rest[0] == '}') {
      if (depth > 0) --depth;
      ++pos;
    } else if (rest[0] == ',' && depth == 0) {
      return pos;
    } else if (rest[0] == '#') {
      skip_to("\n", false, true);
    } else if (static_cast<unsigned char>(rest[0]) >= 0x80) {
      return pos;
    } else {
      ++pos;
    }
  }
  return npos;
}

std::optional<toml::table> parse(std::string_view text, std::string* error) {
  if (const std::size_t stray = stray_non_ascii(text); stray != npos) {
    if (error) {
      const std::string_view before = text.substr(0, stray);
      const std::size_t line_start = before.rfind('\n');
      *error = "it could not be read as TOML (line " +
               std::to_string(std::count(before.begin(), before.end(), '\n') + 1) + ", column " +
               std::to_string(stray - (line_start == npos ? 0 : line_start + 1) + 1) + ")";
    }
    return std::nullopt;
  }
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& failure) {
    if (error) {
      *error = "it could not be read as TOML (line " + std::to_string(failure.source().begin.line) + ", column " +
               std::to_string(failure.source().begin.column) + ")";
    }
    return std::nullopt;
  }
}

bool has_entry(const toml::table& document, const TomlEntryPlace& place) {
  const toml::table* servers = document[place.table_key].as_table();
  return servers && servers->contains(place.entry_name);
}

// The document without the entry, and without the servers table when that
// held only the entry: what an edit must leave exactly as it was.
toml::table without_entry(toml::table document, const TomlEntryPlace& place) {
  if (toml::table* servers = document[place.table_key].as_table()) {
    servers->erase(place.entry_name);
    if (servers->empty()) document.erase(place.table_key);
  }
  return document;
}

bool blank_line_at(std::string_view text, std::size_t pos) {
  pos = skip_blanks(text, pos);
  return pos < text.size() && (text[pos] == '\n' || text[pos] == '\r');
}

// The start of the line before the one starting at `pos`.
std::size_t previous_line(std::string_view text, std::size_t pos) {
  if (pos == 0) return npos;
  if (pos < 2) return 0;
  const std::size_t newline = text.rfind('\n', pos - 2);
  return newline == npos ? 0 : newline + 1;
}

// Removes a table's lines, and the blank line that set it apart, unless
// nothing else would then keep its neighbours apart.
void erase_table(std::string& text, const Range& range) {
  std::size_t begin = range.begin;
  std::size_t end = range.end;
  const std::size_t previous = previous_line(text, begin);
  if (previous != npos && blank_line_at(text, previous) && (end == text.size() || blank_line_at(text, end))) {
    begin = previous;
  } else if (begin == 0 && blank_line_at(text, end)) {
    end = next_line(text, end);  // the file does not start with a blank line
  }
  text.erase(begin, end - begin);
}

const std::string kChangedElsewhere = "the change could not be made without touching the rest of the file";

std::string other_form(const TomlEntryPlace& place) {
  return "its \"" + std::string(place.entry_name) +
         "\" entry is written in a form this program does not change (edit it by hand)";
}

}  // namespace

std::string toml_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::variant<std::string, TomlEditRefusal> put_toml_entry(std::string_view text, const TomlEntryPlace& place,
                                                          const TomlEntryKeys& keys) {
  std::string error;
  const auto before = parse(text, &error);
  if (!before) return TomlEditRefusal{error};
  const std::vector<Range> ranges = entry_ranges(text, place);
  if (ranges.empty() && has_entry(*before, place)) return TomlEditRefusal{other_form(place)};

  const std::string eol = preferred_line_end(text);
  std::string block = "[" + std::string(place.table_key) + "." + std::string(place.entry_name) + "]" + eol;
  for (const auto& [key, value] : keys) block += key + " = " + value + eol;

  std::string out(text);
  if (ranges.empty()) {
    if (!out.empty() && !out.ends_with('\n')) out += eol;
    if (!out.empty() && !out.ends_with(eol + eol) && out != eol) out += eol;
    out += block;
  } else {
    for (std::size_t i = ranges.size(); i-- > 1;) erase_table(out, ranges[i]);
    // A table that closed the file without a final line break still does.
    if (ranges.front().end == text.size() && !text.ends_with('\n')) block.resize(block.size() - eol.size());
    out.replace(ranges.front().begin, ranges.front().end - ranges.front().begin, block);
  }

  const auto after = parse(out, nullptr);
  const auto wanted = parse(block, nullptr);
  if (!after || !wanted || without_entry(*after, place) != without_entry(*before, place)) {
    return TomlEditRefusal{kChangedElsewhere};
  }
  const toml::table* written = (*after)[place.table_key][place.entry_name].as_table();
  const toml::table* expected = (*wanted)[place.table_key][place.entry_name].as_table();
  if (!written || !expected || *written != *expected) return TomlEditRefusal{kChangedElsewhere};
  return out;
}

std::variant<std::string, TomlEditRefusal> remove_toml_entry(std::string_view text, const TomlEntryPlace& place) {
  std::string error;
  const auto before = parse(text, &error);
  if (!before) return TomlEditRefusal{error};
  if (!has_entry(*before, place)) return std::string(text);
  const std::vector<Range> ranges = entry_ranges(text, place);
  if (ranges.empty()) return TomlEditRefusal{other_form(place)};

  std::string out(text);
  for (std::size_t i = ranges.size(); i-- > 0;) erase_table(out, ranges[i]);

  const auto after = parse(out, nullptr);
  if (!after || has_entry(*after, place) || without_entry(*after, place) != without_entry(*before, place)) {
    return TomlEditRefusal{kChangedElsewhere};
  }
  return out;
}

std::variant<bool, TomlEditRefusal> has_toml_entry(std::string_view text, const TomlEntryPlace& place) {
  std::string error;
  const auto document = parse(text, &error);
  if (!document) return TomlEditRefusal{error};
  return has_entry(*document, place);
}

}  // namespace korvex
