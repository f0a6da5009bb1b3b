/*
 * Runs the functions that add, remove and detect one entry in an assistant's settings file, using
 * tables of texts held in memory. A table row names an assistant by id, facts() turns the id into
 * its AssistantFacts, and the parameterised suites pass the row's text through the functions and
 * compare the outcome. Edits are compared byte for byte, so indentation, line breaks, comments and
 * commas are part of the contract and not only the parsed meaning. The add table is used twice:
 * once for the text it yields, and once, for marked rows, to check that removal undoes the
 * addition. Refusals have their own table, where the error text is what counts.
 */
#include "core/assistants/assistant_entry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/assistants/assistant_facts.hpp"

namespace korvex {
namespace {

// Every add in the tables writes this path as the entry's command, so the expected texts spell it
// out literally. Changing it here means changing it in those rows too.
constexpr std::string_view kLauncher = "/opt/KorvexLine/korvexline-desktop";
// The name that error messages must show for the file. Nothing is opened under it: the text to
// edit is passed separately.
constexpr std::string_view kShown = "/home/ann/settings-file";

// Throwing on an unknown id makes a misspelt table row fail with that id in the message, where
// dereferencing the null pointer would crash the whole test program. The reference points at the
// object find_assistant() returned, so no copy is made.
const AssistantFacts& facts(std::string_view id) {
  const AssistantFacts* found = find_assistant(id);
  if (!found) throw std::runtime_error("no assistant " + std::string(id));
  return *found;
}

// One edit, shared by the add and the remove tables. The rows are brace-initialised by position,
// so the order of the fields matters. Rows for removal leave the last flag at its default, as only
// AddThenRemoveGivesTheFileBack reads it, and that test walks the add table.
struct EditCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  const char* assistant;
  // The whole text of the file before the edit. An empty string stands for a file that does not
  // exist yet, as in claude_code_missing_file.
  std::string before;
  std::string after;
  // Removing after adding gives `before` back: true where the file already
  // held its servers member and ended its last line.
  bool gives_back = false;
};

// GoogleTest prints a parameter through this operator when it describes a test. Without it the
// output would be a dump of the struct's bytes. It has to stay in the struct's own namespace to be
// found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const EditCase& edit) { return out << edit.name; }

// Lets a row be written with plain \n and still hold Windows line ends: "{\n}\n" becomes
// "{\r\n}\r\n". The input must not hold \r\n already, since a \r is put before each \n without a
// look at what precedes it, which would give \r\r\n.
std::string crlf(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Real-looking files of each assistant, and what adding our entry must make
// of them, byte for byte.
const EditCase kAdds[] = {
    {"claude_code_missing_file", "claude-code", "",
     "{\n"
     "  \"mcpServers\": {\n"
     "    \"korvexline\": {\n"
     "      \"type\": \"stdio\",\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  }\n"
     "}\n"},
    {"claude_code_history_without_servers", "claude-code",
     "{\n"
     "  \"numStartups\": 12,\n"
     "  \"projects\": {\n"
     "    \"/home/ann/src\": {\n"
     "      \"mcpServers\": {},\n"
     "      \"history\": [{\"display\": \"fix the \\\"build\\\"\"}]\n"
     "    }\n"
     "  }\n"
     "}",
     "{\n"
     "  \"numStartups\": 12,\n"
     "  \"projects\": {\n"
     "    \"/home/ann/src\": {\n"
     "      \"mcpServers\": {},\n"
     "      \"history\": [{\"display\": \"fix the \\\"build\\\"\"}]\n"
     "    }\n"
     "  },\n"
     "  \"mcpServers\": {\n"
     "    \"korvexline\": {\n"
     "      \"type\": \"stdio\",\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  }\n"
     "}"},
    {"claude_code_old_entry_with_a_key_is_replaced_whole", "claude-code",
     "{\n"
     "  \"mcpServers\": {\n"
     "    \"korvexline\": {\n"
     "      \"command\": \"npx\",\n"
     "      \"args\": [\"-y\", \"korvexline-mcp\"],\n"
     "      \"env\": {\"KORVEX_KEY\": \"kx_live_1\"}\n"
     "    },\n"
     "    \"github\": {\"type\": \"http\", \"url\": \"https://api.example/mcp\"}\n"
     "  },\n"
     "  \"theme\": \"dark\"\n"
     "}\n",
     "{\n"
     "  \"mcpServers\": {\n"
     "    \"korvexline\": {\n"
     "      \"type\": \"stdio\",\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    },\n"
     "    \"github\": {\"type\": \"http\", \"url\": \"https://api.example/mcp\"}\n"
     "  },\n"
     "  \"theme\": \"dark\"\n"
     "}\n"},
    {"cursor_four_spaces_other_server", "cursor",
     "{\n"
     "    \"mcpServers\": {\n"
     "        \"playwright\": {\n"
     "            \"command\": \"npx\",\n"
     "            \"args\": [\"-y\", \"@playwright/mcp@latest\"]\n"
     "        }\n"
     "    }\n"
     "}\n",
     "{\n"
     "    \"mcpServers\": {\n"
     "        \"playwright\": {\n"
     "            \"command\": \"npx\",\n"
     "            \"args\": [\"-y\", \"@playwright/mcp@latest\"]\n"
     "        },\n"
     "        \"korvexline\": {\n"
     "            \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "            \"args\": [\"--mcp-server\"]\n"
     "        }\n"
     "    }\n"
     "}\n", true},
    {"cursor_one_line_file_stays_one_line", "cursor", R"({"mcpServers":{"a":{"command":"a"}}})",
     R"({"mcpServers":{"a":{"command":"a"}, "korvexline": {"command": "/opt/KorvexLine/korvexline-desktop", "args": ["--mcp-server"]}}})", true},
    {"windsurf_tabs_and_crlf", "windsurf",
     crlf("{\n"
          "\t\"mcpServers\": {\n"
          "\t\t\"github\": {\n"
          "\t\t\t\"command\": \"docker\"\n"
          "\t\t}\n"
          "\t}\n"
          "}\n"),
     crlf("{\n"
          "\t\"mcpServers\": {\n"
          "\t\t\"github\": {\n"
          "\t\t\t\"command\": \"docker\"\n"
          "\t\t},\n"
          "\t\t\"korvexline\": {\n"
          "\t\t\t\"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
          "\t\t\t\"args\": [\"--mcp-server\"]\n"
          "\t\t}\n"
          "\t}\n"
          "}\n"), true},
    {"gemini_empty_servers_between_settings", "gemini-cli",
     "{\n"
     "  \"theme\": \"Dracula\",\n"
     "  \"mcpServers\": {},\n"
     "  \"selectedAuthType\": \"gemini-api-key\"\n"
     "}\n",
     "{\n"
     "  \"theme\": \"Dracula\",\n"
     "  \"mcpServers\": {\n"
     "    \"korvexline\": {\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  },\n"
     "  \"selectedAuthType\": \"gemini-api-key\"\n"
     "}\n", true},
    {"vscode_comments_and_trailing_commas", "vscode",
     "// Servers for chat\n"
     "{\n"
     "\t\"servers\": {\n"
     "\t\t// the GitHub one\n"
     "\t\t\"github\": {\n"
     "\t\t\t\"type\": \"http\",\n"
     "\t\t\t\"url\": \"https://api.example/mcp/\", /* remote */\n"
     "\t\t},\n"
     "\t},\n"
     "\t\"inputs\": [],\n"
     "}\n",
     "// Servers for chat\n"
     "{\n"
     "\t\"servers\": {\n"
     "\t\t// the GitHub one\n"
     "\t\t\"github\": {\n"
     "\t\t\t\"type\": \"http\",\n"
     "\t\t\t\"url\": \"https://api.example/mcp/\", /* remote */\n"
     "\t\t},\n"
     "\t\t\"korvexline\": {\n"
     "\t\t\t\"type\": \"stdio\",\n"
     "\t\t\t\"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "\t\t\t\"args\": [\"--mcp-server\"]\n"
     "\t\t},\n"
     "\t},\n"
     "\t\"inputs\": [],\n"
     "}\n", true},
    {"vscode_close_after_the_last_value", "vscode",
     "{\n"
     "\t\"servers\": {\n"
     "\t\t\"g\": {\"type\": \"http\"}, // g\n"
     "\t\t\"h\": {\"type\": \"http\"}},\n"
     "}\n",
     "{\n"
     "\t\"servers\": {\n"
     "\t\t\"g\": {\"type\": \"http\"}, // g\n"
     "\t\t\"h\": {\"type\": \"http\"},\n"
     "\t\t\"korvexline\": {\n"
     "\t\t\t\"type\": \"stdio\",\n"
     "\t\t\t\"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "\t\t\t\"args\": [\"--mcp-server\"]\n"
     "\t\t}\n"
     "\t},\n"
     "}\n"},
    {"vscode_comments_only", "vscode", "// Place your MCP servers here\n",
     "// Place your MCP servers here\n"
     "{\n"
     "  \"servers\": {\n"
     "    \"korvexline\": {\n"
     "      \"type\": \"stdio\",\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  }\n"
     "}\n"},
    {"zed_settings_comment_after_last_member", "zed",
     "// Zed settings\n"
     "{\n"
     "  \"ui_font_size\": 16,\n"
     "  \"theme\": {\n"
     "    \"mode\": \"system\", // follows the desktop\n"
     "    \"dark\": \"One Dark\"\n"
     "  } // the end\n"
     "}\n",
     "// Zed settings\n"
     "{\n"
     "  \"ui_font_size\": 16,\n"
     "  \"theme\": {\n"
     "    \"mode\": \"system\", // follows the desktop\n"
     "    \"dark\": \"One Dark\"\n"
     "  }, // the end\n"
     "  \"context_servers\": {\n"
     "    \"korvexline\": {\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  }\n"
     "}\n"},
    // Line breaks as old Macs wrote them: the new lines' own breaks must not
    // change what the next edit writes.
    {"zed_comment_only_with_lone_carriage_returns", "zed", "// settings\r\r",
     "// settings\r\r\n"
     "{\n"
     "  \"context_servers\": {\n"
     "    \"korvexline\": {\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  }\n"
     "}\n"},
    // The root's first member shares its line: the file's unit is unknown,
    // and our lines, read again, must not suggest another one.
    {"zed_indented_root_without_a_unit", "zed", " {\"theme\": {\r\n\"x\": 1}, }",
     " {\"theme\": {\r\n\"x\": 1}, \r\n"
     "   \"context_servers\": {\r\n"
     "     \"korvexline\": {\r\n"
     "       \"command\": \"/opt/KorvexLine/korvexline-desktop\",\r\n"
     "       \"args\": [\"--mcp-server\"]\r\n"
     "     }\r\n"
     "   },\r\n"
     " }"},
    {"zed_entry_already_there_keeps_its_neighbours", "zed",
     "{\n"
     "  \"context_servers\": {\n"
     "    \"korvexline\": {\"command\": \"/old/path\", \"args\": []}, // ours\n"
     "    \"local\": {\"command\": \"uv\"},\n"
     "  },\n"
     "}\n",
     "{\n"
     "  \"context_servers\": {\n"
     "    \"korvexline\": {\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }, // ours\n"
     "    \"local\": {\"command\": \"uv\"},\n"
     "  },\n"
     "}\n"},
    {"codex_missing_file", "codex-cli", "",
     "[mcp_servers.korvexline]\n"
     "command = \"/opt/KorvexLine/korvexline-desktop\"\n"
     "args = [\"--mcp-server\"]\n"},
    {"codex_settings_and_another_server", "codex-cli",
     "model = \"o4-mini\"\n"
     "# ask before running commands\n"
     "approval_policy = \"on-request\"\n"
     "\n"
     "[mcp_servers.context7]\n"
     "command = \"npx\"\n"
     "args = [\n"
     "  \"-y\",\n"
     "  \"@upstash/context7-mcp\", # pinned later\n"
     "]",
     "model = \"o4-mini\"\n"
     "# ask before running commands\n"
     "approval_policy = \"on-request\"\n"
     "\n"
     "[mcp_servers.context7]\n"
     "command = \"npx\"\n"
     "args = [\n"
     "  \"-y\",\n"
     "  \"@upstash/context7-mcp\", # pinned later\n"
     "]\n"
     "\n"
     "[mcp_servers.korvexline]\n"
     "command = \"/opt/KorvexLine/korvexline-desktop\"\n"
     "args = [\"--mcp-server\"]\n"},
    {"codex_old_entry_with_key_table_replaced_whole", "codex-cli",
     crlf("[mcp_servers.korvexline]\n"
          "command = \"npx\"\n"
          "args = [\"-y\", \"korvexline-mcp\"]\n"
          "\n"
          "[mcp_servers.korvexline.env]\n"
          "KORVEX_KEY = \"kx_live_1\"\n"
          "\n"
          "# other tools\n"
          "[mcp_servers.\"docs\"]\n"
          "command = '''C:\\tools\\docs'''\n"),
     crlf("[mcp_servers.korvexline]\n"
          "command = \"/opt/KorvexLine/korvexline-desktop\"\n"
          "args = [\"--mcp-server\"]\n"
          "\n"
          "# other tools\n"
          "[mcp_servers.\"docs\"]\n"
          "command = '''C:\\tools\\docs'''\n")},
};

// Carries no state of its own. It exists to give the add table a suite name and a parameter type.
class AddEntry : public testing::TestWithParam<EditCase> {};

// Takes one row through add, add again and detect. The second add gets the output of the first, so
// it meets an entry that is already there and must replace it in place. A second copy, a doubled
// comma or a drift in indentation would show up as a difference from the same expected text.
TEST_P(AddEntry, ChangesOnlyOurEntry) {
  const EditCase& edit = GetParam();
  const auto added = add_assistant_entry(facts(edit.assistant), edit.before, kLauncher, kShown);
  // ASSERT and not EXPECT, because the lines below read value(), which has a meaning only after
  // success. The same pattern guards the later results.
  ASSERT_TRUE(added.ok()) << added.error().message;
  // The comparison pins down layout choices. In zed_settings_comment_after_last_member the new
  // comma goes straight after the closing brace and before "// the end", as a comma behind the
  // comment would be part of it. In cursor_four_spaces_other_server the new lines follow the
  // file's step of four spaces, and the one-line file gets its entry on that same line.
  EXPECT_EQ(added.value(), edit.after);
  // Adding again finds our entry and writes it the same way.
  const auto again = add_assistant_entry(facts(edit.assistant), added.value(), kLauncher, kShown);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again.value(), edit.after);
  const auto has = has_assistant_entry(facts(edit.assistant), added.value(), kShown);
  ASSERT_TRUE(has.ok()) << has.error().message;
  EXPECT_TRUE(has.value());
  // Two rows start with an old entry that carries a key in its env part, in JSON inside the entry
  // and in TOML as a sub-table of its own. Replacing the entry must drop that too. This check does
  // not rely on the row's expected text, so it still fails if a key is pasted into that text by
  // mistake.
  EXPECT_EQ(added.value().find("kx_live"), std::string::npos);
}

// The lambda names each test after its row, giving for example
// Files/AddEntry.ChangesOnlyOurEntry/windsurf_tabs_and_crlf. Without it the tests would be
// numbered, and their names would shift whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Files, AddEntry, testing::ValuesIn(kAdds),
                         [](const auto& info) { return std::string(info.param.name); });

// What removing our entry must make of a file, byte for byte.
const EditCase kRemoves[] = {
    {"claude_code_only_entry_leaves_an_empty_object", "claude-code",
     "{\n"
     "  \"theme\": \"dark\",\n"
     "  \"mcpServers\": {\n"
     "    \"korvexline\": {\n"
     "      \"type\": \"stdio\",\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  }\n"
     "}\n",
     "{\n"
     "  \"theme\": \"dark\",\n"
     "  \"mcpServers\": {}\n"
     "}\n"},
    {"cursor_last_entry_takes_the_comma_before_it", "cursor",
     "{\n"
     "  \"mcpServers\": {\n"
     "    \"playwright\": {\"command\": \"npx\"},\n"
     "    \"korvexline\": {\n"
     "      \"command\": \"/opt/KorvexLine/korvexline-desktop\",\n"
     "      \"args\": [\"--mcp-server\"]\n"
     "    }\n"
     "  }\n"
     "}\n",
     "{\n"
     "  \"mcpServers\": {\n"
     "    \"playwright\": {\"command\": \"npx\"}\n"
     "  }\n"
     "}\n"},
    {"windsurf_first_of_two_crlf", "windsurf",
     crlf("{\n"
          "\t\"mcpServers\": {\n"
          "\t\t\"korvexline\": {\"command\": \"/x\", \"args\": [\"--mcp-server\"]},\n"
          "\t\t\"github\": {\"command\": \"docker\"}\n"
          "\t}\n"
          "}\n"),
     crlf("{\n"
          "\t\"mcpServers\": {\n"
          "\t\t\"github\": {\"command\": \"docker\"}\n"
          "\t}\n"
          "}\n")},
    {"gemini_one_line_middle_entry", "gemini-cli",
     R"({"mcpServers": {"a": {"command": "a"}, "korvexline": {"command": "/x"}, "b": {"command": "b"}}})",
     R"({"mcpServers": {"a": {"command": "a"}, "b": {"command": "b"}}})"},
    {"gemini_one_line_last_entry", "gemini-cli", R"({"mcpServers": {"a": {"command": "a"}, "korvexline": {}}})",
     R"({"mcpServers": {"a": {"command": "a"}}})"},
    {"gemini_one_line_only_entry", "gemini-cli", R"({"mcpServers": { "korvexline": {} }, "x": 1})",
     R"({"mcpServers": {}, "x": 1})"},
    {"vscode_keeps_comments_around_our_entry", "vscode",
     "{\n"
     "\t\"servers\": {\n"
     "\t\t// the GitHub one\n"
     "\t\t\"github\": {\"type\": \"http\"},\n"
     "\t\t\"korvexline\": {\"type\": \"stdio\"}, // added by KorvexLine\n"
     "\t\t/* keep me */\n"
     "\t},\n"
     "}\n",
     "{\n"
     "\t\"servers\": {\n"
     "\t\t// the GitHub one\n"
     "\t\t\"github\": {\"type\": \"http\"},\n"
     "\t\t/* keep me */\n"
     "\t},\n"
     "}\n"},
    {"zed_entry_given_twice_goes_twice", "zed",
     "{\n"
     "  \"context_servers\": {\n"
     "    \"korvexline\": {},\n"
     "    \"local\": {},\n"
     "    \"korvexline\": {}\n"
     "  }\n"
     "}\n",
     "{\n"
     "  \"context_servers\": {\n"
     "    \"local\": {}\n"
     "  }\n"
     "}\n"},
    {"zed_not_there_is_left_as_it_is", "zed", "// nothing yet\n{}\n", "// nothing yet\n{}\n"},
    {"codex_at_the_end_takes_its_blank_line", "codex-cli",
     "model = \"o4-mini\"\n"
     "\n"
     "[mcp_servers.korvexline]\n"
     "command = \"/opt/KorvexLine/korvexline-desktop\"\n"
     "args = [\"--mcp-server\"]\n",
     "model = \"o4-mini\"\n"},
    {"codex_in_the_middle_with_sub_table_elsewhere", "codex-cli",
     "[mcp_servers.korvexline]\n"
     "command = \"/x\"\n"
     "\n"
     "[tui]\n"
     "notifications = true\n"
     "\n"
     "[mcp_servers.korvexline.env]\n"
     "A = \"1\"\n"
     "# trailing words\n",
     "[tui]\n"
     "notifications = true\n"
     "\n"
     "# trailing words\n"},
};

class RemoveEntry : public testing::TestWithParam<EditCase> {};

// Takes one row through remove and then detect. No launcher path is passed, so the entry is
// recognised by its name and not by its command: rows hold "/x" or an empty object as the entry
// and still expect it to go.
TEST_P(RemoveEntry, DeletesOnlyOurEntry) {
  const EditCase& edit = GetParam();
  // A file without the entry is no error: zed_not_there_is_left_as_it_is expects success and the
  // same text back.
  const auto removed = remove_assistant_entry(facts(edit.assistant), edit.before, kShown);
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(removed.value(), edit.after);
  // Detecting on the result shows that no copy is left behind, which matters for the rows that
  // hold the entry twice or spread it over two TOML tables.
  const auto has = has_assistant_entry(facts(edit.assistant), removed.value(), kShown);
  ASSERT_TRUE(has.ok()) << has.error().message;
  EXPECT_FALSE(has.value());
}

INSTANTIATE_TEST_SUITE_P(Files, RemoveEntry, testing::ValuesIn(kRemoves),
                         [](const auto& info) { return std::string(info.param.name); });

// Adding to a file that already has its servers, then removing, gives the
// file back byte for byte.
TEST(AssistantEntry, AddThenRemoveGivesTheFileBack) {
  for (const EditCase& edit : kAdds) {
    // Skipped rows cannot come back unchanged. Where adding had to create the servers member,
    // removing leaves it as an empty object, as the first row of the remove table shows. Where the
    // last line had no line end, as in codex_settings_and_another_server, adding supplies one.
    if (!edit.gives_back) continue;
    const AssistantFacts& assistant = facts(edit.assistant);
    const auto added = add_assistant_entry(assistant, edit.before, kLauncher, kShown);
    // One test covers all marked rows, so its name does not tell which row failed; the row's name
    // is streamed for that. A failed ASSERT ends the loop, and the rows after it are not tried.
    ASSERT_TRUE(added.ok()) << edit.name;
    const auto removed = remove_assistant_entry(assistant, added.value(), kShown);
    ASSERT_TRUE(removed.ok()) << edit.name << ": " << removed.error().message;
    EXPECT_EQ(removed.value(), edit.before) << edit.name;
  }
}

// A text that must be refused, with a part of the reason expected. Positions in the reasons count
// from 1: in json_broken the fourth line is `  "x": 1`, and column 3 is the quote that stands
// where a comma or brace was due.
struct RefusalCase {
  const char* name;
  const char* assistant;
  std::string text;
  std::string message;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& refusal) { return out << refusal.name; }

// Brackets nested 100000 deep and properly closed, so that depth alone is the ground for refusal.
// A parser that recursed without a limit could run out of stack here. It must stay defined above
// the refusal table, which copies it during initialisation, and that runs in order of definition.
const std::string kDeepJson = std::string(100000, '[') + std::string(100000, ']');

// Files no edit may touch: each is refused with a text naming the file.
const RefusalCase kRefusals[] = {
    {"json_broken", "cursor", "{\n  \"mcpServers\": {\n  }\n  \"x\": 1\n}",
     "it could not be read as JSON (line 4, column 3: expected ',' or '}')"},
    {"strict_json_with_a_comment", "claude-code", "// mine\n{}", "it could not be read as JSON (line 1, column 1"},
    {"strict_json_with_a_trailing_comma", "gemini-cli", "{\"a\": 1,}", "a comma before the closing bracket"},
    {"jsonc_comment_never_ends", "zed", "{ /* open", "a comment that never ends"},
    {"jsonc_only_a_comment_that_never_ends", "vscode", "\t/* open\n", "a comment that never ends"},
    {"strict_json_only_a_comment_that_never_ends", "cursor", "\t/* open\n", "(line 1, column 2: unexpected character)"},
    {"json_deeply_nested", "windsurf", "{\"a\": " + kDeepJson + "}", "it nests too deeply"},
    {"json_array_document", "cursor", "[]", "it does not hold a JSON object"},
    {"json_our_entry_without_end", "cursor", [] {
       std::string text = "{\"mcpServers\": {";
       // Each round leaves a trailing comma and a space. A thousand copies are far above the limit
       // of 64, while zed_entry_given_twice_goes_twice shows that a few duplicates are still
       // handled.
       for (int i = 0; i < 1000; ++i) text += "\"korvexline\": {}, ";
       // The extra member "x" follows the last comma, and the two final braces close the servers
       // and the root. The text is thus valid strict JSON, and the repeated name is what gets it
       // refused, not a syntax error.
       return text + "\"x\": {}}}";
     }(),
     "it holds \"korvexline\" more than 64 times"},
    {"json_servers_not_an_object", "vscode", "{\"servers\": []}", "its \"servers\" is not an object"},
    {"json_not_utf8", "cursor", "{\"a\": \"caf\xe9\"}", "it is not UTF-8 text"},
    {"toml_broken", "codex-cli", "model = \n", "it could not be read as TOML (line 1"},
    {"toml_deeply_nested", "codex-cli", "a = " + std::string(100000, '[') + std::string(100000, ']'),
     "it could not be read as TOML"},
    // Beyond ASCII outside strings and comments; U+0494 once led the TOML
    // library into undefined behaviour.
    {"toml_stray_non_ascii", "codex-cli", "# caf\xc3\xa9\nname = \"\xd2\x94\"\n[mcp_servers\xd2\x94x]\n",
     "it could not be read as TOML (line 3, column 13)"},
    {"toml_backslash_before_non_ascii", "codex-cli", "a = \"\"\"x\\\xef\xb3\xbf\"\"\"\n",
     "it could not be read as TOML (line 1, column 10)"},
    {"toml_line_continuation_before_non_ascii", "codex-cli", "a = \"\"\"x\\ \n  \xef\xb3\xbf\"\"\"\n",
     "it could not be read as TOML (line 2, column 3)"},
    {"toml_quote_after_a_value", "codex-cli", "a = 0\"\xd2\x93\"\n", "it could not be read as TOML (line 1, column 6)"},
    {"toml_brace_after_a_value", "codex-cli", "a = 0{\"\xcd\x89\"\n", "it could not be read as TOML (line 1, column 6)"},
    {"toml_comma_outside_a_list", "codex-cli", "a = 0,\"\xcd\x89\"\n", "it could not be read as TOML (line 1, column 6)"},
    {"toml_entry_as_dotted_keys", "codex-cli", "[mcp_servers]\nkorvexline.command = \"/x\"\n",
     "written in a form this program does not change"},
    {"toml_entry_as_inline_table", "codex-cli", "mcp_servers = { korvexline = { command = \"/x\" } }\n",
     "written in a form this program does not change"},
};

class RefuseEntry : public testing::TestWithParam<RefusalCase> {};

// Gives the same text to add, remove and detect. Add and remove must both fail on every row, while
// detect differs for TOML entries that are readable but not editable.
TEST_P(RefuseEntry, NamesTheFileAndChangesNothing) {
  const RefusalCase& refusal = GetParam();
  const AssistantFacts& assistant = facts(refusal.assistant);
  // The full wording of the start is checked, so a user learns which file is meant and that it was
  // not touched before reading the reason.
  const std::string prefix = std::string(kShown) + " was left unchanged: ";
  const auto added = add_assistant_entry(assistant, refusal.text, kLauncher, kShown);
  ASSERT_FALSE(added.ok());
  EXPECT_TRUE(added.error().message.starts_with(prefix)) << added.error().message;
  EXPECT_NE(added.error().message.find(refusal.message), std::string::npos) << added.error().message;
  const auto removed = remove_assistant_entry(assistant, refusal.text, kShown);
  // A TOML file whose entry is elsewhere written can still be read.
  if (refusal.message.find("written in a form") == std::string::npos) {
    // The branch is chosen by the row's expected message. A row for a readable TOML entry must
    // therefore keep the phrase "written in a form", or it lands here and fails on the expectation
    // that detecting fails as well.
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().message.starts_with(prefix)) << removed.error().message;
    EXPECT_FALSE(has_assistant_entry(assistant, refusal.text, kShown).ok());
  } else {
    ASSERT_FALSE(removed.ok());
    const auto has = has_assistant_entry(assistant, refusal.text, kShown);
    ASSERT_TRUE(has.ok());
    // Dotted keys and inline tables are valid TOML, so the entry is reported as present although
    // neither edit will rewrite it.
    EXPECT_TRUE(has.value());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RefuseEntry, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Paths with characters each format must escape are written so that they read
// back as the same path.
TEST(AssistantEntry, EscapesTheLauncherPathInEachFormat) {
  // After C++ unescaping the path holds double quotes, one backslash and a real tab, each of which
  // needs an escape in a JSON string and in a TOML basic string.
  const std::string path = "/home/ann/My \"Apps\"\\Korvex\tLine/korvex";
  const auto json_file = add_assistant_entry(facts("cursor"), "", path, kShown);
  ASSERT_TRUE(json_file.ok());
  EXPECT_NE(json_file.value().find(R"("command": "/home/ann/My \"Apps\"\\Korvex\tLine/korvex")"), std::string::npos)
      << json_file.value();
  const auto toml_file = add_assistant_entry(facts("codex-cli"), "", path, kShown);
  ASSERT_TRUE(toml_file.ok());
  EXPECT_NE(toml_file.value().find(R"(command = "/home/ann/My \"Apps\"\\Korvex\u0009Line/korvex")"),
            std::string::npos)
      << toml_file.value();
  // A lone 0xE9 byte is not valid UTF-8, so the path cannot be written as JSON text. Adding must
  // fail and not write a damaged command.
  EXPECT_FALSE(add_assistant_entry(facts("cursor"), "", "/opt/caf\xe9", kShown).ok());
}

TEST(AssistantFacts, IdsAreUniqueAndFindable) {
  for (const AssistantFacts& assistant : supported_assistants()) {
    // Comparing addresses proves both claims of the test's name. If two assistants shared an id,
    // the lookup would return one object for both, and the other would fail here. The loop must
    // bind by reference, as a copy would have another address.
    EXPECT_EQ(find_assistant(assistant.id), &assistant);
    EXPECT_FALSE(assistant.commands.empty()) << assistant.id;
    // An assistant's file must lie under its folder, compared as a plain text prefix. The
    // claude-code entry is the one exempted from this rule.
    EXPECT_TRUE(assistant.file.starts_with(assistant.folder) || assistant.id == "claude-code") << assistant.id;
  }
  // An unknown id and an empty one both yield null, which is the result facts() turns into an
  // exception.
  EXPECT_EQ(find_assistant("claude-desktop"), nullptr);
  EXPECT_EQ(find_assistant(""), nullptr);
}

}  // namespace
}  // namespace korvex
