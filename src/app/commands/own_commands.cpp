/*
 * Carries out the page's commands for the stored key and for the assistants' entries. call() picks
 * a handler by name and moves the reply into it; the handler answers before it returns, with a
 * value or with the error's message. Storage and configuration edits are left to the platform
 * functions, while the code here reads arguments, holds the key in a WipedString and turns results
 * into JSON. The launcher path is the only state kept between calls.
 */
#include "app/commands/own_commands.hpp"

#include <sodium.h>

#include "core/assistants/assistant_facts.hpp"
#include "core/bridge/command_args.hpp"
#include "platform/assistants/assistant_configs.hpp"
#include "platform/claude/claude_desktop_config.hpp"
#include "platform/secrets/key_store.hpp"

namespace korvex {
namespace {

// Overwrites a copy of the key once it has been handed on.
struct WipedString {
  std::string text;
  // Runs before the member's own destructor, so the buffer is still valid. A plain memset just
  // before the memory is released could be optimized away; sodium_memzero is not.
  ~WipedString() { sodium_memzero(text.data(), text.size()); }
};

void get_key(BridgeReply reply) {
  auto stored = key_store::read();
  if (!stored) return reply.fail(stored.error().message);
  // With no key stored the page gets an empty string, not a failure.
  WipedString key{stored.value().value_or("")};
  reply.succeed(key.text);
}

void set_key(const nlohmann::json& args, BridgeReply reply) {
  auto key = read_string_argument(args, "set_key", "key");
  if (!key) return reply.fail(key.error().message);
  // From here on both the failing and the succeeding return wipe the secret.
  WipedString secret{std::move(key).value()};
  if (auto stored = key_store::write(secret.text); !stored) return reply.fail(stored.error().message);
  reply.succeed(nullptr);
}

void delete_key(BridgeReply reply) {
  // "Nothing was stored" is success as well.
  if (auto removed = key_store::remove(); !removed) return reply.fail(removed.error().message);
  reply.succeed(nullptr);
}

void add_to_claude(const nlohmann::json& args, BridgeReply reply) {
  auto key = read_string_argument(args, "add_to_claude", "key");
  if (!key) return reply.fail(key.error().message);
  WipedString secret{std::move(key).value()};
  // Works with the key from the arguments; the key store is neither read nor changed.
  auto registered = register_mcp_server(secret.text);
  if (!registered) return reply.fail(registered.error().message);
  reply.succeed(registered.value());
}

const char* presence_name(AssistantPresence presence) {
  switch (presence) {
    case AssistantPresence::added:
      return "added";
    case AssistantPresence::not_added:
      return "not_added";
    case AssistantPresence::not_found:
      // Leaves the switch for the final return, which also gives a value outside the enumerators a
      // name.
      break;
  }
  return "not_found";
}

void list_assistants(BridgeReply reply) {
  auto rows = nlohmann::json::array();
  // The qualification is needed: inside this unnamed namespace the plain name finds only the
  // handler itself, which takes a reply.
  for (const auto& status : korvex::list_assistants()) {
    rows.push_back({{"id", status.id},
                    {"name", status.name},
                    {"presence", presence_name(status.presence)},
                    {"problem", status.problem ? nlohmann::json(*status.problem) : nlohmann::json(nullptr)}});
  }
  reply.succeed(rows);
}

// Only an id of a supported assistant reaches the file edits.
Result<std::string> assistant_id(const nlohmann::json& args, std::string_view command) {
  return read_listed_argument(args, command, "id",
                              [](std::string_view id) { return find_assistant(id) != nullptr; });
}

void answer_with(Result<std::string> outcome, BridgeReply reply) {
  if (!outcome) return reply.fail(outcome.error().message);
  reply.succeed(outcome.value());
}

}  // namespace

OwnCommands::OwnCommands(std::optional<std::string> launcher_path) : m_launcher_path(std::move(launcher_path)) {}

bool OwnCommands::knows(std::string_view name) const {
  // Keep in step with the chain in call(): a name listed only here ends in its "not found" reply.
  return name == "get_key" || name == "set_key" || name == "delete_key" || name == "add_to_claude" ||
         name == "list_assistants" || name == "add_to_assistant" || name == "remove_from_assistant";
}

void OwnCommands::add_to_assistant(const nlohmann::json& args, BridgeReply reply) const {
  auto id = assistant_id(args, "add_to_assistant");
  if (!id) return reply.fail(id.error().message);
  // Checked after the id, so an unsupported id is reported as such even when the path is unknown.
  // Removing an entry needs no path.
  if (!m_launcher_path)
    return reply.fail("KorvexLine Desktop could not find its own program file, so no assistant can start it.");
  answer_with(add_assistant_server(id.value(), *m_launcher_path), std::move(reply));
}

void OwnCommands::remove_from_assistant(const nlohmann::json& args, BridgeReply reply) const {
  auto id = assistant_id(args, "remove_from_assistant");
  if (!id) return reply.fail(id.error().message);
  answer_with(remove_assistant_server(id.value()), std::move(reply));
}

void OwnCommands::call(std::string_view name, const nlohmann::json& args, BridgeReply reply) {
  if (name == "get_key") get_key(std::move(reply));
  else if (name == "set_key") set_key(args, std::move(reply));
  else if (name == "delete_key") delete_key(std::move(reply));
  else if (name == "add_to_claude") add_to_claude(args, std::move(reply));
  else if (name == "list_assistants") list_assistants(std::move(reply));
  else if (name == "add_to_assistant") add_to_assistant(args, std::move(reply));
  else if (name == "remove_from_assistant") remove_from_assistant(args, std::move(reply));
  else reply.fail("Command " + std::string(name) + " not found");
}

}  // namespace korvex
