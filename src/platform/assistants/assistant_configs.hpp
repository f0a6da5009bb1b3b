#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace korvex {

enum class AssistantPresence { added, not_added, not_found };

struct AssistantStatus {
  std::string id;
  std::string name;
  AssistantPresence presence;
  // Why the file could not be judged (it cannot be read or parsed, ...): a text
  // naming the file. The presence is then `not_added`, or `not_found`.
  std::optional<std::string> problem;
};

// Every supported assistant in display order. Reads HOME, XDG_CONFIG_HOME and
// PATH from the environment; never blocks on a FIFO and never fails as a whole.
std::vector<AssistantStatus> list_assistants();

// Replaces our entry whole ("korvexline"), starting `launcher_path` with the
// argument "--mcp-server" and no key. Answers "Added to <file> - restart <name>."
// or the failure text.
[[nodiscard]] Result<std::string> add_assistant_server(std::string_view id, std::string_view launcher_path);

// Deletes only our entry. Answers "Removed from <file> - restart <name>." or
// the failure text.
[[nodiscard]] Result<std::string> remove_assistant_server(std::string_view id);

}  // namespace korvex
