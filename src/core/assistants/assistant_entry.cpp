/*
 * Adds, removes or looks for this program's server entry in an assistant's settings text, in JSON,
 * JSON with comments or TOML. Nothing here opens or writes a file: callers pass the bytes and get
 * back new text, a yes or no, or an error. The text editing itself is left to the JSON and TOML
 * edit helpers. JSON is parsed before an edit and its result parsed again, and the two documents
 * are compared before the new text is handed out; TOML results are passed on as the helper gives
 * them.
 */
#include "core/assistants/assistant_entry.hpp"

#include <nlohmann/json.hpp>

#include "core/assistants/json_entry_edit.hpp"
#include "core/assistants/toml_entry_edit.hpp"
#include "core/text/json_text.hpp"
#include "core/text/utf8.hpp"

namespace korvex {
namespace {

using nlohmann::json;

// The reason is a clause without its full stop, which is added here. The path is only shown in the
// message.
Error left_unchanged(std::string_view shown_path, std::string_view reason) {
  return make_error(std::string(shown_path) + " was left unchanged: " + std::string(reason) + ".");
}

// Any format but JSON with comments counts as strict; the public functions branch off TOML before
// they get here.
JsonDialect dialect_of(const AssistantFacts& facts) {
  return facts.format == AssistantFileFormat::json_with_comments ? JsonDialect::with_comments : JsonDialect::strict;
}

JsonEntryPlace json_place(const AssistantFacts& facts) {
  return {dialect_of(facts), facts.servers_key, kAssistantServerName};
}

TomlEntryPlace toml_place(const AssistantFacts& facts) { return {facts.servers_key, kAssistantServerName}; }

// "line L, column C" of a byte offset, both counted from 1.
std::string position_of(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The document as a JSON reader sees it, after checking the text is one.
Result<json> read_json(const AssistantFacts& facts, std::string_view text, std::string_view shown_path) {
  // Checked ahead of the JSON check, so a wrong encoding gets its own message instead of a syntax
  // error at some offset.
  if (!is_utf8(text)) return left_unchanged(shown_path, "it is not UTF-8 text");
  std::string strict;
  if (const auto error = check_json_text(text, dialect_of(facts), kMaxJsonDepth, &strict)) {
    // Matched by the wording of the message, so a change to that wording in check_json_text has to
    // be made here too.
    if (error->what == "nested too deeply") return left_unchanged(shown_path, "it nests too deeply");
    // A file of nothing but comments and white space holds no settings yet.
    if (skip_json_trivia(text, 0) == text.size() &&
        (dialect_of(facts) == JsonDialect::with_comments || text.find('/') == std::string_view::npos)) {
      // An empty object lets an entry be added to a blank file. In the strict dialect a '/' means
      // the file holds comments, which that dialect does not allow, so such a file is refused
      // below.
      return json::object();
    }
    return left_unchanged(shown_path, "it could not be read as JSON (" + position_of(text, error->offset) + ": " +
                                          error->what + ")");
  }
  // The parser rejects a lone surrogate escape, hence the replacement first. With exceptions
  // turned off, a failure comes back as a discarded value.
  json document = json::parse(replace_lone_surrogate_escapes(strict), nullptr, false);
  if (document.is_discarded()) return left_unchanged(shown_path, "it could not be read as JSON");
  return document;
}

// What an edit must leave as it was: everything but our entry, and the
// servers member when our entry was all it held.
json without_entry(json document, const AssistantFacts& facts) {
  // Works on its own copy, so the caller's document stays whole for later checks.
  if (!document.is_object()) return document;
  const auto servers = document.find(facts.servers_key);
  if (servers != document.end() && servers->is_object()) {
    servers->erase(kAssistantServerName);
    // Adding to "{}" creates the servers member as well. Dropping it once it is empty makes both
    // sides "{}" again, so the comparison in checked_json_edit holds.
    if (servers->empty()) document.erase(servers);
  }
  return document;
}

// Each value is JSON text ready to be inserted, not a plain string, which is why "stdio" carries
// its own quotes. dump() escapes the path and throws on invalid UTF-8, so the path must have been
// checked before, as add_assistant_entry does.
JsonEntryMembers json_members(const AssistantFacts& facts, std::string_view launcher_path) {
  JsonEntryMembers members;
  if (facts.entry_shape == AssistantEntryShape::typed_stdio) members.emplace_back("type", R"("stdio")");
  members.emplace_back("command", json(launcher_path).dump());
  members.emplace_back("args", json::array({kLauncherServerFlag}).dump());
  return members;
}

// Built from the same texts that are written into the file, so what is expected cannot drift from
// what is inserted.
json expected_entry(const JsonEntryMembers& members) {
  json entry = json::object();
  for (const auto& [name, value] : members) entry[name] = json::parse(value);
  return entry;
}

// Reads the edited text back: it must be a document of the file's own kind
// that differs from the old one in our entry alone.
Result<std::string> checked_json_edit(const AssistantFacts& facts, std::string_view before_text,
                                      const json& before, std::variant<std::string, JsonEditRefusal> edited,
                                      const std::optional<json>& entry, std::string_view shown_path) {
  if (const auto* refusal = std::get_if<JsonEditRefusal>(&edited)) return left_unchanged(shown_path, refusal->reason);
  std::string& after_text = std::get<std::string>(edited);
  // Nothing changed, so there is nothing to verify and the caller gets the same text back.
  if (after_text == before_text) return std::move(after_text);
  const auto after = read_json(facts, after_text, shown_path);
  // Compares parsed values, so the order of keys and the white space do not count. If the new text
  // cannot be read at all, this is false and the edit is refused.
  const bool same_rest = after && without_entry(after.value(), facts) == without_entry(before, facts);
  bool entry_right = false;
  if (after && after.value().is_object()) {
    const auto servers = after.value().find(facts.servers_key);
    const bool present = servers != after.value().end() && servers->is_object() &&
                         servers->contains(kAssistantServerName);
    // With an entry given, it must be there and equal; without one, as after a removal, it must be
    // gone.
    entry_right = entry ? present && (*servers)[std::string(kAssistantServerName)] == *entry : !present;
  }
  if (!same_rest || !entry_right) {
    return left_unchanged(shown_path, "the change could not be made without touching the rest of the file");
  }
  return std::move(after_text);
}

// Turns an edit helper's refusal into the common "was left unchanged" error and passes any other
// result through.
template <typename T, typename Refusal>
Result<T> from_variant(std::variant<T, Refusal> value, std::string_view shown_path) {
  if (const auto* refusal = std::get_if<Refusal>(&value)) return left_unchanged(shown_path, refusal->reason);
  return std::get<T>(std::move(value));
}

}  // namespace

Result<std::string> add_assistant_entry(const AssistantFacts& facts, std::string_view bytes,
                                        std::string_view launcher_path, std::string_view shown_path) {
  // Comes first because both formats need the path as valid text. The message shows it through
  // utf8_lossy, so the message itself stays printable.
  if (!is_utf8(launcher_path)) {
    return make_error("The program's path " + utf8_lossy(launcher_path) + " is not UTF-8 text, which " +
                      std::string(shown_path) + " cannot hold.");
  }
  if (facts.format == AssistantFileFormat::toml) {
    if (!is_utf8(bytes)) return left_unchanged(shown_path, "it is not UTF-8 text");
    // The values are TOML source text: a quoted string, and an array written out by hand around
    // one quoted string.
    const TomlEntryKeys keys{{"command", toml_string(launcher_path)},
                             {"args", "[" + toml_string(kLauncherServerFlag) + "]"}};
    return from_variant(put_toml_entry(bytes, toml_place(facts), keys), shown_path);
  }
  const auto before = read_json(facts, bytes, shown_path);
  if (!before) return before.error();
  const JsonEntryMembers members = json_members(facts, launcher_path);
  // The entry the result is checked against comes from the same members that are inserted.
  return checked_json_edit(facts, bytes, before.value(), put_json_entry(bytes, json_place(facts), members),
                           expected_entry(members), shown_path);
}

Result<std::string> remove_assistant_entry(const AssistantFacts& facts, std::string_view bytes,
                                           std::string_view shown_path) {
  if (facts.format == AssistantFileFormat::toml) {
    if (!is_utf8(bytes)) return left_unchanged(shown_path, "it is not UTF-8 text");
    return from_variant(remove_toml_entry(bytes, toml_place(facts)), shown_path);
  }
  const auto before = read_json(facts, bytes, shown_path);
  if (!before) return before.error();
  // The empty optional tells the check that no entry may remain.
  return checked_json_edit(facts, bytes, before.value(), remove_json_entry(bytes, json_place(facts)), std::nullopt,
                           shown_path);
}

Result<bool> has_assistant_entry(const AssistantFacts& facts, std::string_view bytes, std::string_view shown_path) {
  if (facts.format == AssistantFileFormat::toml) {
    if (!is_utf8(bytes)) return left_unchanged(shown_path, "it is not UTF-8 text");
    return from_variant(has_toml_entry(bytes, toml_place(facts)), shown_path);
  }
  // Reading the whole document first makes a broken file an error rather than a "no"; a blank one
  // passes as an empty object.
  const auto before = read_json(facts, bytes, shown_path);
  if (!before) return before.error();
  return from_variant(has_json_entry(bytes, json_place(facts)), shown_path);
}

}  // namespace korvex
