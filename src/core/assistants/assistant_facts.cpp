#include "core/assistants/assistant_facts.hpp"

#include <array>

namespace korvex {
namespace {

// Where each assistant reads its MCP servers on Linux, from its own
// documentation (all read on 2026-12-18):
//
// | Assistant   | File (~ = HOME, $XDG = XDG_CONFIG_HOME or ~/.config) | Format       | Servers under     | Entry                      | Documentation
// |-------------|-----------------------------------------------------|--------------|-------------------|----------------------------|---------------------------------------------
// | Claude Code | ~/.claude.json (user scope; folder ~/.claude)       | JSON         | "mcpServers"      | type "stdio", command, args| https://code.claude.com/docs/en/mcp
// | Cursor      | ~/.cursor/mcp.json (global)                         | JSON         | "mcpServers"      | command, args, env         | https://cursor.com/docs/mcp
// | VS Code     | $XDG/Code/User/mcp.json (default user profile)      | JSON w/ comm.| "servers"         | type "stdio", command, args| https://code.visualstudio.com/docs/copilot/reference/mcp-configuration
// | Windsurf    | ~/.codeium/windsurf/mcp_config.json                 | JSON         | "mcpServers"      | command, args, env         | https://docs.windsurf.com/windsurf/cascade/mcp
// | Zed         | $XDG/zed/settings.json                              | JSON w/ comm.| "context_servers" | command, args, env         | https://zed.dev/docs/ai/mcp
// | Gemini CLI  | ~/.gemini/settings.json (user settings)             | JSON         | "mcpServers"      | command, args, env         | https://geminicli.com/docs/tools/mcp-server/ , https://geminicli.com/docs/cli/configuration
// | Codex CLI   | ~/.codex/config.toml                                | TOML         | [mcp_servers.<n>] | command, args, env         | https://developers.openai.com/codex/mcp
//
// Notes from the same pages: VS Code's user mcp.json sits in the user profile
// folder beside settings.json (https://code.visualstudio.com/docs/getstarted/settings
// gives $HOME/.config/Code/User on Linux), its stdio servers require "type";
// Claude Code's "claude mcp add --scope user" writes type "stdio" into the
// top-level "mcpServers" of ~/.claude.json ("projects" hold the per-project
// ones, left alone here); Zed's settings file allows comments and trailing
// commas; Codex takes a project's .codex/config.toml too, which is not ours to
// change. None of them needs an "env" for our entry: the launcher reads the key
// itself, so no entry ever holds it.

constexpr std::array<std::string_view, 1> kClaudeCodeCommands{"claude"};
constexpr std::array<std::string_view, 1> kCursorCommands{"cursor"};
constexpr std::array<std::string_view, 1> kVsCodeCommands{"code"};
constexpr std::array<std::string_view, 1> kWindsurfCommands{"windsurf"};
// Some distributions install Zed's command as "zeditor".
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
                   AssistantFileFormat::json_with_comments, "context_servers", AssistantEntryShape::command_args,
                   kZedCommands},
    AssistantFacts{"gemini-cli", "Gemini CLI", AssistantRoot::home, ".gemini", ".gemini/settings.json",
                   AssistantFileFormat::json, "mcpServers", AssistantEntryShape::command_args, kGeminiCommands},
    AssistantFacts{"codex-cli", "Codex CLI", AssistantRoot::home, ".codex", ".codex/config.toml",
                   AssistantFileFormat::toml, "mcp_servers", AssistantEntryShape::command_args, kCodexCommands},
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
