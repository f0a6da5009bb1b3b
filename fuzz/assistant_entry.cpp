// Fuzzes the edits of the assistants' settings files (JSON, JSON with comments,
// TOML): whatever a file holds, an edit either refuses it or writes a file that
// holds our entry exactly once, differs from the old one in that entry alone
// (the edit checks this itself, so a refusal for that reason on a JSON file is
// a fault here), and gives the same bytes when made again.
//
// Input layout: the first byte's low three bits choose the assistant (modulo
// their number); the rest is the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/assistants/assistant_entry.hpp"
#include "core/assistants/assistant_facts.hpp"

namespace {

constexpr std::string_view kPath = "/fuzz/settings";
constexpr std::string_view kLauncher = "/opt/KorvexLine/korvexline-desktop";

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "assistant_entry: %s\n", what);
    std::abort();
  }
}

bool touched_the_rest(const korvex::Error& error) {
  return error.message.find("without touching the rest") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto assistants = korvex::supported_assistants();
  const korvex::AssistantFacts& facts = assistants[(data[0] & 0x07) % assistants.size()];
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool json = facts.format != korvex::AssistantFileFormat::toml;

  const auto had = korvex::has_assistant_entry(facts, file, kPath);
  const auto added = korvex::add_assistant_entry(facts, file, kLauncher, kPath);
  const auto removed = korvex::remove_assistant_entry(facts, file, kPath);
  check(had.ok() || (!added.ok() && !removed.ok()), "a file that cannot be read was edited");
  if (json) {
    check(added.ok() || !touched_the_rest(added.error()), "adding changed more than our entry");
    check(removed.ok() || !touched_the_rest(removed.error()), "removing changed more than our entry");
  }

  if (added.ok()) {
    const auto has = korvex::has_assistant_entry(facts, added.value(), kPath);
    check(has.ok() && has.value(), "the added entry is not there");
    const auto again = korvex::add_assistant_entry(facts, added.value(), kLauncher, kPath);
    check(again.ok() && again.value() == added.value(), "adding twice changes the file");
    const auto back = korvex::remove_assistant_entry(facts, added.value(), kPath);
    check(back.ok(), "the added entry cannot be removed");
  }
  if (removed.ok()) {
    const auto has = korvex::has_assistant_entry(facts, removed.value(), kPath);
    check(has.ok() && !has.value(), "the removed entry is still there");
    if (had.ok() && !had.value()) check(removed.value() == file, "removing what is not there changed the file");
  }
  return 0;
}
