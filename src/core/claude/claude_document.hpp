#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace korvex {

// Claude Desktop's configuration file belongs to the user: everything here
// either yields a document that keeps every member the file had, or refuses.

// Reads the bytes of the configuration file. Nothing, or only white space,
// is an empty object. Bytes that are not UTF-8, text that is not JSON and JSON
// that is not an object are refused with a text naming `shown_path`, because
// editing an empty document instead would throw away the user's settings.
[[nodiscard]] Result<nlohmann::json> parse_claude_document(std::string_view bytes,
                                                           std::string_view shown_path);

// Sets "mcpServers"."korvexline" to the entry that starts our MCP server with
// `korvex_key`, creating "mcpServers" when absent. The document is unchanged
// when this fails. `document` must be an object.
[[nodiscard]] Status add_korvexline_server(nlohmann::json& document, std::string_view korvex_key);

// The file's written form: members sorted by name, two-space indentation,
// integers as integers, other numbers in the shortest form that reads back to
// the same double, no line break at the end.
std::string write_claude_document(const nlohmann::json& document);

// The whole edit: the file's current bytes to the bytes to write back.
[[nodiscard]] Result<std::string> edit_claude_document(std::string_view bytes,
                                                       std::string_view shown_path,
                                                       std::string_view korvex_key);

}  // namespace korvex
