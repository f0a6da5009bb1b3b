#pragma once

#include <span>
#include <string_view>

namespace korvex {

// How an assistant's configuration file is written. Strict JSON files are read
// by programs that refuse comments, so an edit never accepts them there.
enum class AssistantFileFormat { json, json_with_comments, toml };

// What a configuration path is relative to.
enum class AssistantRoot { home, config_home };

// The members one server entry carries: "command" and "args", and for some
// assistants "type" first. (A TOML entry is its own table of the same keys.)
enum class AssistantEntryShape {
  command_args,  // {"command": ..., "args": [...]}
  typed_stdio,   // {"type": "stdio", "command": ..., "args": [...]}
};

struct AssistantFacts {
  std::string_view id;    // stable and lower-case, used by the page
  std::string_view name;  // shown to the user
  AssistantRoot root;
  // Its configuration folder: when it exists, the assistant counts as found.
  std::string_view folder;
  // The file our entry goes into.
  std::string_view file;
  AssistantFileFormat format;
  // The top-level member (JSON) or table (TOML) holding the servers by name.
  std::string_view servers_key;
  AssistantEntryShape entry_shape;
  // Command names on PATH that mean the assistant is installed.
  std::span<const std::string_view> commands;
};

// Every supported assistant in the order the page lists them.
std::span<const AssistantFacts> supported_assistants();

// The assistant with this id; nullptr when there is none.
const AssistantFacts* find_assistant(std::string_view id);

}  // namespace korvex
