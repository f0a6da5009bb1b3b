#include "app/commands/own_commands.hpp"

#include <sodium.h>

#include "core/bridge/command_args.hpp"
#include "platform/claude/claude_desktop_config.hpp"
#include "platform/secrets/key_store.hpp"

namespace korvex {
namespace {

// Overwrites a copy of the key once it has been handed on.
struct WipedString {
  std::string text;
  ~WipedString() { sodium_memzero(text.data(), text.size()); }
};

void get_key(BridgeReply reply) {
  auto stored = key_store::read();
  if (!stored) return reply.fail(stored.error().message);
  WipedString key{stored.value().value_or("")};
  reply.succeed(key.text);
}

void set_key(const nlohmann::json& args, BridgeReply reply) {
  auto key = read_string_argument(args, "set_key", "key");
  if (!key) return reply.fail(key.error().message);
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
  auto registered = register_mcp_server(secret.text);
  if (!registered) return reply.fail(registered.error().message);
  reply.succeed(registered.value());
}

}  // namespace

bool OwnCommands::knows(std::string_view name) const {
  return name == "get_key" || name == "set_key" || name == "delete_key" || name == "add_to_claude";
}

void OwnCommands::call(std::string_view name, const nlohmann::json& args, BridgeReply reply) {
  if (name == "get_key") get_key(std::move(reply));
  else if (name == "set_key") set_key(args, std::move(reply));
  else if (name == "delete_key") delete_key(std::move(reply));
  else if (name == "add_to_claude") add_to_claude(args, std::move(reply));
  else reply.fail("Command " + std::string(name) + " not found");
}

}  // namespace korvex
