#pragma once

#include <string>
#include <string_view>

#include "core/assistants/assistant_facts.hpp"
#include "core/base/result.hpp"

namespace korvex {

// Our entry's name in every assistant's file.
inline constexpr std::string_view kAssistantServerName = "korvexline";
// The argument that starts the program as an MCP server launcher.
inline constexpr std::string_view kLauncherServerFlag = "--mcp-server";

// The edits below change only our entry's text: every other byte of the file
// (comments, order, indentation, line endings) stays as it was. A file that
// cannot be read in its format, or nests too deep, is refused with a text
// naming `shown_path`. Empty text (or only white space) is an empty document.

// The bytes with our entry replaced whole (or added) so that it starts
// `launcher_path` with the single argument "--mcp-server" and holds no key.
[[nodiscard]] Result<std::string> add_assistant_entry(const AssistantFacts& facts, std::string_view bytes,
                                                      std::string_view launcher_path,
                                                      std::string_view shown_path);

// The bytes without our entry; the same bytes when it is not there.
[[nodiscard]] Result<std::string> remove_assistant_entry(const AssistantFacts& facts, std::string_view bytes,
                                                         std::string_view shown_path);

// Whether our entry is there.
[[nodiscard]] Result<bool> has_assistant_entry(const AssistantFacts& facts, std::string_view bytes,
                                               std::string_view shown_path);

}  // namespace korvex
