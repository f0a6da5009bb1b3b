#include "core/assistants/assistant_facts.hpp"

#include <array>

namespace korvex {
namespace {

constexpr std::array<std::string_view, 1> kClaudeCodeCommands{"claude"};
constexpr std::array<std::string_view, 1> kCursorCommands{"cursor"};
constexpr std::array<std::string_view, 1> kVsCodeCommands{"code"};
constexpr std::array<std::string_view, 1> kWindsurfCommands{"windsurf"};
constexpr std::array<std::string_view, 2> kZedCommands{"zed", "zeditor"};
constexpr std::array<std::string_view, 1> kGeminiCommands{"gemini"};
constexpr std::array<std::string_view, 1> kCodexCommands{"codex"};

constexpr std::array kAssistants{
    AssistantFacts{"claude-code", "Claude Code", AssistantRoot::home, ".claude", ".claude.json",
                   AssistantFileFormat::json, "mcpServers", AssistantEntryShape::typed_stdio, kClaudeCodeCommands},
    AssistantFacts{"cursor", "Cursor", AssistantRoot::home, ".cursor", ".cursor/mcp.json", AssistantFileFormat::json,
                   "mcpServers", AssistantEntryShape::command_args, kCursorCommands},
    AssistantFacts{"vscode", "VS Code", AssistantRoot::config_home, "Code", "Code/User/mcp.json",
                   AssistantFileFormat::json_with_comments, "servers", AssistantEntryShape::typed_stdio,
                   kVsCodeCommands},
    AssistantFacts{"windsurf", "Windsurf", AssistantRoot::home, ".codeium/windsurf",
                   ".codeium/windsurf/mcp_config.json", AssistantFileFormat::json, "mcpServers",
                   AssistantEntryShape::command_args, kWindsurfCommands},
    AssistantFacts{"zed", "Zed", AssistantRoot::config_home, "zed", "zed/settings.json",
                   AssistantFileFormat::json_with_comments, "context_servers", AssistantEntryShape::custom_source,
                   kZedCommands},
    AssistantFacts{"gemini-cli", "Gemini CLI", AssistantRoot::home, ".gemini", ".gemini/settings.json",
                   AssistantFileFormat::json, "mcpServers", AssistantEntryShape::command_args, kGeminiCommands},
    AssistantFacts{"codex-cli", "Codex CLI", AssistantRoot::home, ".codex", ".codex/config.toml",
                   AssistantFileFormat::toml, "mcp_servers", AssistantEntryShape::toml_table, kCodexCommands},
};

}  // namespace

std::span<const AssistantFacts> supported_assistants() { return kAssistants; }

const AssistantFacts* find_assistant(std::string_view id) {
  for (const AssistantFacts& facts : kAssistants) {
    if (facts.id == id) return &facts;
  }
  return nullptr;
}

}  // namespace korvex
