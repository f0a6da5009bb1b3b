/*
 * Checks JSON text against a dialect and a depth limit, then finds byte offsets in it for code
 * that edits it in place. check_json_text runs a Checker once from start to end and gives the
 * first error, or nothing when the text is accepted. It can also fill a strict copy of the same
 * length, in which comments and trailing commas have become spaces. The skip and read functions
 * after it report no errors and index on the strength of that check, so it has to come first.
 * Apart from member names, which are decoded, they work in offsets into the original text.
 */
#include "core/assistants/json_scan.hpp"

#include <cstdint>

#include "core/text/hex_digit.hpp"

namespace korvex {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Just the four characters JSON counts as white space; std::isspace would also take vertical tabs
// and form feeds, and depends on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One pass over the text as a state machine: a stack of open containers
// instead of recursion, so no input can exhaust the call stack.
class Checker {
 public:
  Checker(std::string_view text, JsonDialect dialect, std::size_t max_depth, std::string* copy)
      : m_text(text), m_dialect(dialect), m_max_depth(max_depth), m_copy(copy) {
    // The copy starts out equal to the text and only has bytes overwritten, so an offset means the
    // same place in both. After a failed check it may be only partly blanked.
    if (m_copy) *m_copy = std::string(text);
  }

  // Each round of the loop starts right after a complete value inside the innermost open
  // container, so only a comma or that container's close may follow. With {"a":[1,2]}, value()
  // opens both containers and reads 1; the rounds then take ",2", "]" and "}".
  std::optional<JsonSyntaxError> run() {
    if (m_text.starts_with(kByteOrderMark)) m_pos = kByteOrderMark.size();
    if (!trivia()) return m_error;
    if (!value()) return m_error;
    while (!m_stack.empty()) {
      if (!trivia()) return m_error;
      const bool in_object = m_stack.back() == '{';
      const char close = in_object ? '}' : ']';
      if (at(close)) {
        ++m_pos;
        m_stack.pop_back();
        continue;
      }
      if (!at(',')) return fail(in_object ? "expected ',' or '}'" : "expected ',' or ']'");
      // The offset is kept because trivia() moves on before it is known whether this comma is a
      // trailing one: [1,] becomes [1 ] in the copy.
      const std::size_t comma = m_pos++;
      if (!trivia()) return m_error;
      if (at(close)) {
        if (m_dialect == JsonDialect::strict) return fail("a comma before the closing bracket");
        if (m_copy) (*m_copy)[comma] = ' ';
        continue;  // the close is taken on the next round
      }
      if (in_object && !member_head()) return m_error;
      if (!value()) return m_error;
    }
    if (!trivia()) return m_error;
    // Also catches what a scalar left behind: in "01" the number ends after the 0, and the 1 is
    // refused here.
    if (m_pos != m_text.size()) return fail("unexpected text after the document");
    return std::nullopt;
  }

 private:
  bool at(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

  std::optional<JsonSyntaxError> fail(std::string what) {
    m_error = JsonSyntaxError{m_pos, std::move(what)};
    return m_error;
  }
  // Records the error at the current position and gives false, which the callers hand up until
  // run() returns m_error.
  bool failed(std::string what) {
    fail(std::move(what));
    return false;
  }

  // True means parsing may go on, whether or not anything was skipped. In the strict dialect a '/'
  // is left in place, and whichever step comes next refuses it.
  bool trivia() {
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      if (is_space(c)) {
        ++m_pos;
        continue;
      }
      if (c != '/' || m_dialect == JsonDialect::strict) return true;
      const std::size_t start = m_pos;
      if (m_text.substr(m_pos).starts_with("//")) {
        const std::size_t end = m_text.find('\n', m_pos);
        m_pos = end == std::string_view::npos ? m_text.size() : end;
      } else if (m_text.substr(m_pos).starts_with("/*")) {
        const std::size_t end = m_text.find("*/", m_pos + 2);
        if (end == std::string_view::npos) return failed("a comment that never ends");
        m_pos = end + 2;
      } else {
        return failed("unexpected '/'");
      }
      // Line breaks inside a comment stay, so offsets keep their lines.
      if (m_copy) {
        for (std::size_t i = start; i < m_pos; ++i) {
          if ((*m_copy)[i] != '\n' && (*m_copy)[i] != '\r') (*m_copy)[i] = ' ';
        }
      }
    }
    return true;
  }

  // A key, its colon and the white space before the value.
  bool member_head() {
    if (!at('"')) return failed("expected a member name");
    if (!string()) return false;
    if (!trivia()) return false;
    if (!at(':')) return failed("expected ':'");
    ++m_pos;
    return trivia();
  }

  // A scalar, or the opening of a container (whose first member or element is
  // read here too, so the loop in run() only ever sees ',' or the close).
  bool value() {
    for (;;) {
      if (m_pos >= m_text.size()) return failed("unexpected end of the document");
      const char c = m_text[m_pos];
      if (c == '{' || c == '[') {
        // The limit counts open containers: with 2, [[1]] passes and the third bracket of [[[1]]]
        // is refused.
        if (m_stack.size() >= m_max_depth) return failed("nested too deeply");
        m_stack.push_back(c);
        ++m_pos;
        if (!trivia()) return false;
        if (at(c == '{' ? '}' : ']')) {
          ++m_pos;
          m_stack.pop_back();
          return true;
        }
        if (c == '{' && !member_head()) return false;
        continue;
      }
      if (c == '"') return string();
      if (c == '-' || is_digit(c)) return number();
      for (const std::string_view word : {"true", "false", "null"}) {
        if (m_text.substr(m_pos).starts_with(word)) {
          m_pos += word.size();
          return true;
        }
      }
      return failed("unexpected character");
    }
  }

  bool string() {
    ++m_pos;
    while (m_pos < m_text.size()) {
      // Unsigned, since with a signed char the bytes of UTF-8 text would be negative and count as
      // control characters below. Those bytes pass through without being validated.
      const auto c = static_cast<unsigned char>(m_text[m_pos]);
      if (c == '"') {
        ++m_pos;
        return true;
      }
      if (c < 0x20) return failed("a control character inside a string");
      if (c != '\\') {
        ++m_pos;
        continue;
      }
      if (m_pos + 1 >= m_text.size()) break;
      const char escape = m_text[m_pos + 1];
      if (escape == 'u') {
        for (std::size_t i = 2; i < 6; ++i) {
          if (m_pos + i >= m_text.size() || hex_digit_value(m_text[m_pos + i]) < 0) {
            return failed("a bad \\u escape");
          }
        }
        m_pos += 6;
      } else if (std::string_view("\"\\/bfnrt").find(escape) != std::string_view::npos) {
        m_pos += 2;
      } else {
        return failed("a bad escape");
      }
    }
    return failed("a string that never ends");
  }

  bool number() {
    if (at('-')) ++m_pos;
    if (at('0')) {
      ++m_pos;
    } else if (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
      while (m_pos < m_text.size() && is_digit(m_text[m_pos])) ++m_pos;
    } else {
      return failed("a bad number");
    }
    if (at('.')) {
      ++m_pos;
      if (m_pos >= m_text.size() || !is_digit(m_text[m_pos])) return failed("a bad number");
      while (m_pos < m_text.size() && is_digit(m_text[m_pos])) ++m_pos;
    }
    if (at('e') || at('E')) {
      ++m_pos;
      if (at('+') || at('-')) ++m_pos;
      if (m_pos >= m_text.size() || !is_digit(m_text[m_pos])) return failed("a bad number");
      while (m_pos < m_text.size() && is_digit(m_text[m_pos])) ++m_pos;
    }
    return true;
  }

  std::string_view m_text;
  JsonDialect m_dialect;
  std::size_t m_max_depth;
  std::string* m_copy;
  std::size_t m_pos = 0;
  std::string m_stack;
  std::optional<JsonSyntaxError> m_error;
};

std::size_t skip_string(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size() && text[pos] != '"') pos += text[pos] == '\\' ? 2 : 1;
  return pos + 1;
}

// U+00E9, for example, takes the two-byte branch and becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::uint32_t read_hex4(std::string_view text, std::size_t pos) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value * 16 + static_cast<std::uint32_t>(hex_digit_value(text[pos + i]));
  return value;
}

// The string's content with its escapes undone; a lone surrogate becomes
// U+FFFD, as no name we look for holds one.
std::string decode_string(std::string_view text, std::size_t pos) {
  std::string out;
  ++pos;
  while (text[pos] != '"') {
    if (text[pos] != '\\') {
      out += text[pos++];
      continue;
    }
    const char escape = text[pos + 1];
    pos += 2;
    switch (escape) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t code = read_hex4(text, pos);
        pos += 4;
        if (code >= 0xD800 && code < 0xDC00 && text.substr(pos).starts_with("\\u")) {
          const std::uint32_t low = read_hex4(text, pos + 2);
          if (low >= 0xDC00 && low < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            pos += 6;
          }
        }
        if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
        append_utf8(out, code);
        break;
      }
      // The quote, backslash and slash stand for themselves.
      default: out += escape;
    }
  }
  return out;
}

}  // namespace

std::optional<JsonSyntaxError> check_json_text(std::string_view text, JsonDialect dialect, std::size_t max_depth,
                                               std::string* strict_copy) {
  return Checker(text, dialect, max_depth, strict_copy).run();
}

// Returns the offset of the next token, or the text's size when nothing else follows, which is how
// the entry edits recognise an empty document. It takes no dialect and skips comments regardless;
// accepted strict text has none.
std::size_t skip_json_trivia(std::string_view text, std::size_t pos) {
  if (pos == 0 && text.starts_with(kByteOrderMark)) pos = kByteOrderMark.size();
  while (pos < text.size()) {
    if (is_space(text[pos])) {
      ++pos;
    } else if (text.substr(pos).starts_with("//")) {
      const std::size_t end = text.find('\n', pos);
      pos = end == std::string_view::npos ? text.size() : end;
    } else if (text.substr(pos).starts_with("/*")) {
      const std::size_t end = text.find("*/", pos + 2);
      // A comment that never ends is no white space: it stops here.
      if (end == std::string_view::npos) break;
      pos = end + 2;
    } else {
      break;
    }
  }
  return pos;
}

// Counts brackets instead of recursing, and stops once the depth is back at zero; a scalar at the
// start ends after one round. Strings are skipped whole, so brackets inside them do not count.
std::size_t skip_json_value(std::string_view text, std::size_t pos) {
  std::size_t depth = 0;
  do {
    pos = skip_json_trivia(text, pos);
    const char c = text[pos];
    if (c == '"') {
      pos = skip_string(text, pos);
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos;
    } else if (c == '}' || c == ']') {
      --depth;
      ++pos;
    } else if (c == ',' || c == ':') {
      ++pos;
    } else {
      while (pos < text.size() && !is_space(text[pos]) && std::string_view(",:]}/").find(text[pos]) == std::string_view::npos) {
        ++pos;
      }
    }
  } while (depth > 0);
  return pos;
}

// Lists one level only: nested values are stepped over and known by their offsets. For {"a":1,}
// the member has its key at 1, value from 5 to 6 and comma at 6, and the close is at 7.
JsonObjectView read_json_object(std::string_view text, std::size_t open) {
  JsonObjectView view{open, std::string_view::npos, {}};
  std::size_t pos = skip_json_trivia(text, open + 1);
  while (text[pos] != '}') {
    JsonMember member;
    member.key_begin = pos;
    // Decoded, so a name written with escapes still compares equal to the plain one.
    member.key = decode_string(text, pos);
    pos = skip_json_trivia(text, skip_string(text, pos));  // at ':'
    member.value_begin = skip_json_trivia(text, pos + 1);
    member.value_end = skip_json_value(text, member.value_begin);
    pos = skip_json_trivia(text, member.value_end);
    // Stays npos only for a last member without a trailing comma; the edits read this to decide
    // whether to add or remove one.
    member.comma = std::string_view::npos;
    if (text[pos] == ',') {
      member.comma = pos;
      pos = skip_json_trivia(text, pos + 1);
    }
    // Repeated names are kept as separate members in text order, which lets the edits find each
    // copy of an entry.
    view.members.push_back(std::move(member));
  }
  view.close = pos;
  return view;
}

}  // namespace korvex
