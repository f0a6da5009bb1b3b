// Fuzzes the bridge's reading of a page call: whatever text the web view hands
// over, reading it must not crash, and a call that is read must hold only
// valid UTF-8, nest no deeper than the limit and read back as itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/bridge/bridge_call.hpp"
#include "core/text/json_text.hpp"
#include "core/text/utf8.hpp"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "bridge_call: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto call = korvex::parse_bridge_call(text);
  if (!call) return 0;
  check(korvex::is_utf8(call->command), "the command is not UTF-8");
  check(!call->key || korvex::is_utf8(*call->key), "the key is not UTF-8");
  // dump() throws, and so ends the run, on a string that is not UTF-8.
  const std::string args = call->args.dump();
  check(!korvex::json_nesting_exceeds(args, korvex::kMaxJsonDepth), "the arguments nest too deep");

  nlohmann::json again = {{"cmd", call->command},
                          {"args", call->args},
                          {"callback", call->success_id},
                          {"error", call->failure_id}};
  if (call->key) again["key"] = *call->key;
  const auto reread = korvex::parse_bridge_call(again.dump());
  check(reread && reread->command == call->command && reread->args == call->args && reread->key == call->key &&
            reread->success_id == call->success_id && reread->failure_id == call->failure_id,
        "a call does not read back as itself");
  return 0;
}
