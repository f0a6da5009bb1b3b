#include "core/assistants/assistant_entry.hpp"

namespace korvex {

// Placeholder until the edits land on this branch.
Result<std::string> add_assistant_entry(const AssistantFacts&, std::string_view, std::string_view,
                                        std::string_view shown_path) {
  return make_error(std::string(shown_path) + " cannot be edited yet");
}

Result<std::string> remove_assistant_entry(const AssistantFacts&, std::string_view, std::string_view shown_path) {
  return make_error(std::string(shown_path) + " cannot be edited yet");
}

Result<bool> has_assistant_entry(const AssistantFacts&, std::string_view, std::string_view shown_path) {
  return make_error(std::string(shown_path) + " cannot be read yet");
}

}  // namespace korvex
