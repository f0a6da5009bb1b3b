#include "core/claude/claude_document.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/text/json_text.hpp"
#include "core/text/utf8.hpp"

namespace korvex {
namespace {

using nlohmann::json;

constexpr std::string_view kJsonWhiteSpace = " \t\n\r";

void append_indent(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The shortest digits that read back to `value` (std::to_chars guarantees the
// shortest; the JSON library's own printer occasionally adds a digit), laid out
// the way that library lays numbers out: plain decimals when at most 15 digits
// come before the point and at most 3 zeros after it, else one digit, a point,
// the rest and an exponent with a sign and at least two digits; always with a
// point or an exponent, so the value reads back as a double.
void append_double(std::string& out, double value) {
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits(1, scientific[0]);
  if (e > 1) digits.append(scientific.substr(2, e - 2));
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  constexpr int kMinPoint = -4;
  constexpr int kMaxPoint = 15;
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point; zeros after it when negative
  if (length <= point && point <= kMaxPoint) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= kMaxPoint) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (kMinPoint < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    append_integer(out, magnitude);
  }
}

void append_value(std::string& out, const json& value, int depth) {
  switch (value.type()) {
    case json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        out += first ? "\n" : ",\n";
        first = false;
        append_indent(out, depth + 1);
        append_string(out, name);
        out += ": ";
        append_value(out, member, depth + 1);
      }
      out += '\n';
      append_indent(out, depth);
      out += '}';
      return;
    }
    case json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        out += first ? "\n" : ",\n";
        first = false;
        append_indent(out, depth + 1);
        append_value(out, element, depth + 1);
      }
      out += '\n';
      append_indent(out, depth);
      out += ']';
      return;
    }
    case json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    case json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case json::value_t::number_float:
      append_double(out, value.get<double>());
      return;
    case json::value_t::null:
    case json::value_t::binary:     // never produced by parsing text
    case json::value_t::discarded:  // never produced by a successful parse
      out += "null";
      return;
  }
}

}  // namespace

Result<json> parse_claude_document(std::string_view bytes, std::string_view shown_path) {
  if (bytes.find_first_not_of(kJsonWhiteSpace) == std::string_view::npos) return json::object();
  const std::string path(shown_path);
  if (!is_utf8(bytes)) return make_error(path + " is not valid UTF-8");
  // The parser takes a NUL byte for the end of its input and would silently
  // drop whatever follows; JSON text never holds one.
  if (bytes.find('\0') != std::string_view::npos) return make_error(path + " is not valid JSON");
  // Copying and writing the document recurse once per level: a file nested
  // deeper than any real configuration is refused before it is read.
  if (json_nesting_exceeds(bytes, kMaxJsonDepth))
    return make_error(path + " is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
  json document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return make_error(path + " is not valid JSON");
  if (!document.is_object()) return make_error(path + " is not a JSON object");
  return document;
}

Status add_korvexline_server(json& document, std::string_view korvex_key) {
  const auto servers = document.find("mcpServers");
  if (servers != document.end() && !servers->is_object()) {
    return make_error("mcpServers is not an object");
  }
  // Written as it is, a key that is not UTF-8 would leave a file no JSON reader accepts.
  if (!is_utf8(korvex_key)) return make_error("the Korvex key is not valid UTF-8");

  json entry = json::object();
  entry["command"] = "npx";
  entry["args"] = json::array({"-y", "korvexline-mcp"});
  entry["env"] = json::object({{"KORVEX_KEY", std::string(korvex_key)}});
  document["mcpServers"]["korvexline"] = std::move(entry);
  return Done{};
}

std::string write_claude_document(const json& document) {
  std::string out;
  append_value(out, document, 0);
  return out;
}

Result<std::string> edit_claude_document(std::string_view bytes, std::string_view shown_path,
                                         std::string_view korvex_key) {
  auto document = parse_claude_document(bytes, shown_path);
  if (!document) return document.error();
  if (auto added = add_korvexline_server(document.value(), korvex_key); !added)
    return added.error();
  return write_claude_document(document.value());
}

}  // namespace korvex
