#include "platform/assistants/assistant_configs.hpp"

#include "core/assistants/assistant_facts.hpp"

namespace korvex {

// Placeholder until the file handling lands on this branch: every assistant
// listed, none found.
std::vector<AssistantStatus> list_assistants() {
  std::vector<AssistantStatus> statuses;
  for (const AssistantFacts& facts : supported_assistants()) {
    statuses.push_back({std::string(facts.id), std::string(facts.name), AssistantPresence::not_found, std::nullopt});
  }
  return statuses;
}

Result<std::string> add_assistant_server(std::string_view, std::string_view) {
  return make_error("Adding is not ready yet");
}

Result<std::string> remove_assistant_server(std::string_view) { return make_error("Removing is not ready yet"); }

}  // namespace korvex
