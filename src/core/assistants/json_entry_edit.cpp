#include "core/assistants/json_entry_edit.hpp"

#include <algorithm>

#include "core/assistants/line_end.hpp"

namespace korvex {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// One splice of the text: `erase` bytes at `at` replaced by `insert`.
struct Splice {
  std::size_t at;
  std::size_t erase;
  std::string insert;
};

// Splices at one offset land in the order given: applied from the end of
// the text, the later of them goes first.
std::string apply(std::string_view text, std::vector<Splice> splices) {
  std::reverse(splices.begin(), splices.end());
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.at > b.at; });
  std::string out(text);
  for (const Splice& splice : splices) out.replace(splice.at, splice.erase, splice.insert);
  return out;
}

// How the file lays itself out, so that new text looks as if its author wrote it.
struct Layout {
  std::string line_end;
  std::string unit;    // one level of indentation
  bool single_line;    // the whole file is one line: new text stays on it too
};

std::size_t line_start(std::string_view text, std::size_t pos) {
  const std::size_t newline = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  return pos == 0 || newline == npos ? 0 : newline + 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The white space that opens the line holding `pos`.
std::string_view line_indent(std::string_view text, std::size_t pos) {
  const std::size_t start = line_start(text, pos);
  std::size_t end = start;
  while (end < text.size() && is_blank(text[end])) ++end;
  return text.substr(start, end - start);
}

// Whether only white space comes before `pos` on its line.
bool first_on_line(std::string_view text, std::size_t pos) {
  std::size_t i = line_start(text, pos);
  if (i == 0 && text.starts_with("\xEF\xBB\xBF")) i = 3;
  for (; i < pos; ++i) {
    if (!is_blank(text[i])) return false;
  }
  return true;
}

Layout detect_layout(std::string_view text) {
  Layout layout{preferred_line_end(text), "  ", text.find('\n') == npos};
  // The first indented line that holds something sets the unit.
  for (std::size_t pos = text.find('\n'); pos != npos && pos + 1 < text.size(); pos = text.find('\n', pos + 1)) {
    std::size_t end = pos + 1;
    while (end < text.size() && is_blank(text[end])) ++end;
    if (end > pos + 1 && end < text.size() && text[end] != '\n' && text[end] != '\r') {
      layout.unit = std::string(text.substr(pos + 1, end - pos - 1));
      break;
    }
  }
  return layout;
}

std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The entry's object: on one line, or one member a line at `indent` + one unit.
std::string render_entry(const JsonEntryMembers& members, const Layout& layout, std::string_view indent,
                         bool one_line) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (one_line) {
      out += i == 0 ? "" : ", ";
    } else {
      out += (i == 0 ? "" : ",") + layout.line_end + std::string(indent) + layout.unit;
    }
    out += quoted(members[i].first) + ": " + members[i].second;
  }
  if (!one_line) out += layout.line_end + std::string(indent);
  return out + "}";
}

// The file's unit, or better the step between an object's line and its
// members' lines where a member shows it: new lines then follow their
// neighbours, and our own lines, read again, give back the unit they were
// written with.
Layout near(std::string_view text, const Layout& layout, std::size_t open, std::size_t member_key) {
  Layout local = layout;
  const std::string_view outer = line_indent(text, open);
  const std::string_view inner = line_indent(text, member_key);
  if (first_on_line(text, member_key) && inner.size() > outer.size() && inner.starts_with(outer)) {
    local.unit = std::string(inner.substr(outer.size()));
  }
  return local;
}

bool has_line_break(std::string_view text, std::size_t from, std::size_t to) {
  return text.substr(from, to - from).find('\n') != npos;
}

bool only_white_space(std::string_view text, std::size_t from, std::size_t to) {
  return std::all_of(text.begin() + from, text.begin() + to,
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The splices that add `member_for(indent, one_line, layout)` as the last member of `object`.
template <typename RenderMember>
std::vector<Splice> append_member(std::string_view text, const JsonObjectView& object, const Layout& file_layout,
                                  RenderMember member_for) {
  const Layout layout =
      object.members.empty() ? file_layout : near(text, file_layout, object.open, object.members.front().key_begin);
  const std::string_view object_indent = line_indent(text, object.open);
  const bool inline_object = !has_line_break(text, object.open, object.close);
  if (!object.members.empty() && (inline_object || layout.single_line)) {
    const JsonMember& last = object.members.back();
    const std::size_t at = last.comma != npos ? last.comma + 1 : last.value_end;
    return {{at, 0, (last.comma != npos ? " " : ", ") + member_for(std::string_view(), true, layout)}};
  }
  if (object.members.empty() && layout.single_line) {
    return {{object.open + 1, 0, member_for(std::string_view(), true, layout)}};
  }

  std::string member_indent = std::string(object_indent) + layout.unit;
  if (!object.members.empty() && first_on_line(text, object.members.front().key_begin)) {
    member_indent = std::string(line_indent(text, object.members.front().key_begin));
  }
  std::vector<Splice> splices;
  if (!object.members.empty() && object.members.back().comma == npos) {
    splices.push_back({object.members.back().value_end, 0, ","});
  }
  // A file that ends its lists with a comma gets one after ours too.
  const bool trailing_comma = !object.members.empty() && object.members.back().comma != npos;
  const std::string member = member_indent + member_for(member_indent, false, layout) + (trailing_comma ? "," : "");
  if (object.members.empty() && only_white_space(text, object.open + 1, object.close)) {
    // "{}" or "{ }": the braces get lines of their own.
    splices.push_back({object.open + 1, object.close - object.open - 1,
                       layout.line_end + member + layout.line_end + std::string(object_indent)});
  } else if (first_on_line(text, object.close)) {
    splices.push_back({line_start(text, object.close), 0, member + layout.line_end});
  } else {
    splices.push_back({object.close, 0, layout.line_end + member + layout.line_end + std::string(object_indent)});
  }
  return splices;
}

struct Located {
  JsonObjectView root;
  // The servers members of the root, in order (a name given twice counts as
  // its last, as JSON readers take it; all are searched for the entry).
  std::vector<JsonObjectView> servers;
  std::optional<JsonEditRefusal> refusal;
};

Located locate(std::string_view text, const JsonEntryPlace& place) {
  Located found;
  const std::size_t root = skip_json_trivia(text, 0);
  if (text[root] != '{') {
    found.refusal = JsonEditRefusal{"it does not hold a JSON object"};
    return found;
  }
  found.root = read_json_object(text, root);
  for (const JsonMember& member : found.root.members) {
    if (member.key != place.servers_key) continue;
    if (text[member.value_begin] != '{') {
      found.refusal = JsonEditRefusal{"its \"" + std::string(place.servers_key) + "\" is not an object"};
      return found;
    }
    found.servers.push_back(read_json_object(text, member.value_begin));
  }
  // Removal reads the whole text once per copy of our entry, so a file naming
  // it without end is refused rather than read that many times.
  constexpr std::size_t kMaxCopies = 64;
  std::size_t copies = 0;
  for (const JsonObjectView& servers : found.servers) {
    copies += static_cast<std::size_t>(std::count_if(servers.members.begin(), servers.members.end(),
                                                     [&](const JsonMember& m) { return m.key == place.entry_name; }));
  }
  if (copies > kMaxCopies) {
    found.refusal = JsonEditRefusal{"it holds \"" + std::string(place.entry_name) + "\" more than " +
                                    std::to_string(kMaxCopies) + " times"};
  }
  return found;
}

// The bytes one member takes, so that removing them leaves a valid object with
// every other member and comment in place.
std::vector<Splice> removal_of(std::string_view text, const JsonObjectView& object, std::size_t index) {
  const JsonMember& member = object.members[index];
  const bool last = index + 1 == object.members.size();
  const std::size_t own_end = member.comma != npos ? member.comma + 1 : member.value_end;

  // A member on lines of its own goes with those lines (and a comment closing
  // its last line, which speaks of it).
  std::size_t after = own_end;
  while (after < text.size() && is_blank(text[after])) ++after;
  if (text.substr(after).starts_with("//")) after = std::min(text.find('\n', after), text.size());
  if (after < text.size() && text[after] == '\r') ++after;
  const bool whole_lines = first_on_line(text, member.key_begin) && (after == text.size() || text[after] == '\n');
  if (whole_lines) {
    const std::size_t begin = line_start(text, member.key_begin);
    const std::size_t end = after == text.size() ? after : after + 1;
    std::vector<Splice> splices{{begin, end - begin, ""}};
    // The member before becomes the last: its comma goes, unless this one
    // kept a trailing comma of its own.
    if (last && index > 0 && member.comma == npos) splices.push_back({object.members[index - 1].comma, 1, ""});
    return splices;
  }
  if (!last) return {{member.key_begin, object.members[index + 1].key_begin - member.key_begin, ""}};
  if (index > 0) {
    const std::size_t from = object.members[index - 1].comma;
    return {{from, member.value_end - from, ""}};
  }
  std::size_t begin = member.key_begin;
  std::size_t end = own_end;
  // "{ "name": {...} }" becomes "{ }", not "{  }".
  while (end < object.close && is_blank(text[end])) ++end;
  return {{begin, end - begin, ""}};
}

// A servers object left with nothing but white space between its braces
// becomes "{}", as an editor writes an empty object (and as it most likely
// was before our entry was added).
void collapse_emptied_objects(std::string& text, const JsonEntryPlace& place) {
  const Located found = locate(text, place);
  for (auto servers = found.servers.rbegin(); servers != found.servers.rend(); ++servers) {
    if (servers->members.empty() && servers->close > servers->open + 1 &&
        only_white_space(text, servers->open + 1, servers->close)) {
      text.erase(servers->open + 1, servers->close - servers->open - 1);
    }
  }
}

}  // namespace

std::variant<std::string, JsonEditRefusal> put_json_entry(std::string_view text, const JsonEntryPlace& place,
                                                          const JsonEntryMembers& members) {
  const Layout layout = detect_layout(text);
  const std::string name = quoted(place.entry_name);

  if (skip_json_trivia(text, 0) == text.size()) {
    // No document yet: the smallest one, after whatever comments there are.
    const Layout fresh{preferred_line_end(text), "  ", false};
    const bool keep = text.find('/') != npos;
    std::string out = keep ? std::string(text) : std::string();
    if (keep && !out.ends_with('\n')) out += fresh.line_end;
    const std::string& eol = fresh.line_end;
    out += "{" + eol + "  " + quoted(place.servers_key) + ": {" + eol + "    " + name + ": " +
           render_entry(members, fresh, "    ", false) + eol + "  }" + eol + "}" + eol;
    return out;
  }

  Located found = locate(text, place);
  if (found.refusal) return *found.refusal;

  if (found.servers.empty()) {
    return apply(text, append_member(text, found.root, layout,
                                     [&](std::string_view indent, bool one_line, const Layout& local) {
      std::string servers = quoted(place.servers_key) + ": ";
      if (one_line) return servers + "{" + name + ": " + render_entry(members, local, indent, true) + "}";
      const std::string inner = std::string(indent) + local.unit;
      return servers + "{" + local.line_end + inner + name + ": " + render_entry(members, local, inner, false) +
             local.line_end + std::string(indent) + "}";
    }));
  }

  std::vector<Splice> splices;
  bool replaced = false;
  for (const JsonObjectView& servers : found.servers) {
    for (const JsonMember& member : servers.members) {
      if (member.key != place.entry_name) continue;
      const bool one_line = layout.single_line || !has_line_break(text, servers.open, servers.close);
      const Layout local = near(text, layout, servers.open, member.key_begin);
      const std::string indent = first_on_line(text, member.key_begin)
                                     ? std::string(line_indent(text, member.key_begin))
                                     : std::string(line_indent(text, servers.open)) + local.unit;
      splices.push_back({member.value_begin, member.value_end - member.value_begin,
                         render_entry(members, local, indent, one_line)});
      replaced = true;
    }
  }
  if (!replaced) {
    splices = append_member(text, found.servers.back(), layout,
                            [&](std::string_view indent, bool one_line, const Layout& local) {
      return name + ": " + render_entry(members, local, indent, one_line);
    });
  }
  return apply(text, std::move(splices));
}

std::variant<std::string, JsonEditRefusal> remove_json_entry(std::string_view text, const JsonEntryPlace& place) {
  std::string current(text);
  if (skip_json_trivia(current, 0) == current.size()) return current;
  // One entry at a time: each removal moves the offsets of the rest (and
  // locate() bounds how many there can be).
  for (;;) {
    Located found = locate(current, place);
    if (found.refusal) return *found.refusal;
    std::optional<std::vector<Splice>> removal;
    for (const JsonObjectView& servers : found.servers) {
      for (std::size_t i = 0; i < servers.members.size() && !removal; ++i) {
        if (servers.members[i].key == place.entry_name) removal = removal_of(current, servers, i);
      }
    }
    if (!removal) return current;
    current = apply(current, std::move(*removal));
    collapse_emptied_objects(current, place);
  }
}

std::variant<bool, JsonEditRefusal> has_json_entry(std::string_view text, const JsonEntryPlace& place) {
  if (skip_json_trivia(text, 0) == text.size()) return false;
  const Located found = locate(text, place);
  if (found.refusal) return *found.refusal;
  for (const JsonObjectView& servers : found.servers) {
    for (const JsonMember& member : servers.members) {
      if (member.key == place.entry_name) return true;
    }
  }
  return false;
}

}  // namespace korvex
