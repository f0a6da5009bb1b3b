/*
 * Decides whether a page's call may run and where it goes. A built-in grant list is flattened into
 * a table keyed by "service.operation"; a look-up filters that table by the caller's origin,
 * address and labels and copies the matching entries out under the lock. The dispatch step takes
 * one such snapshot, refuses the call if a check applies and nothing matched, and only then asks
 * the host's catalogue whether the command exists. The entries that admitted a checked call travel
 * on with it.
 */
#include "core/bridge/permissions.hpp"

#include <algorithm>
#include <utility>

namespace korvex {
namespace {

// Holds views only, so the names must outlive it; the string literals below do.
struct ServiceGrant {
  std::string_view service;
  std::vector<std::string_view> operations;
};

// Per service: its default set in the set's order; for the window service the
// four explicit grants follow its default set.
std::vector<ServiceGrant> compiled_in_grants() {
  return {
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
        "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
        "is_enabled", "title", "current_monitor", "primary_monitor", "monitor_from_point",
        "available_monitors", "cursor_position", "theme", "is_always_on_top", "activity_name",
        "scene_identifier", "internal_toggle_maximize",
        // The four explicit window grants.
        "close", "minimize", "toggle_maximize", "start_dragging"}},
      {"shell", {"open"}},
      {"process", {"exit", "restart"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
}

// Each pair becomes one key, such as "app" and "version" giving "app.version". With no web-view
// patterns in the entry, the window label alone decides for local callers.
PermissionTable build_compiled_in_table() {
  // Local pages of the window "main" only; no web-view patterns, no scopes.
  const PermissionEntry main_window_local{
      .context = CallerOrigin::Local,
      .remote_url_patterns = {},
      .window_patterns = {"main"},
      .webview_patterns = {},
  };
  PermissionTable table;
  for (const auto& grant : compiled_in_grants()) {
    for (const auto operation : grant.operations) {
      std::string command;
      command.reserve(grant.service.size() + 1 + operation.size());
      command.append(grant.service).append(".").append(operation);
      table.admitted[std::move(command)] = {main_window_local};
    }
  }
  table.app_declares_own_command_permissions = false;
  return table;
}

// An empty pattern list matches nothing, so a remote entry without address patterns admits no one.
bool any_pattern_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return label_pattern_matches(pattern, text);
  });
}

// Origin must be equal, a remote caller's address must match too, and then either label is enough.
// The built-in entry thus admits a local caller in window "main" whatever its web-view label, and
// turns a remote one away at the first test.
bool entry_matches(const PermissionEntry& entry, const CallContext& caller) {
  if (entry.context != caller.origin) return false;
  if (caller.origin == CallerOrigin::Remote &&
      !any_pattern_matches(entry.remote_url_patterns, caller.remote_url)) {
    return false;
  }
  return any_pattern_matches(entry.webview_patterns, caller.webview_label) ||
         any_pattern_matches(entry.window_patterns, caller.window_label);
}

// Returns copies, because the caller's result outlives the lock that guards the map.
std::vector<PermissionEntry> matching_entries(const PermissionMap& map, std::string_view command,
                                              const CallContext& caller) {
  std::vector<PermissionEntry> kept;
  const auto found = map.find(command);
  if (found == map.end()) return kept;
  for (const auto& entry : found->second) {
    if (entry_matches(entry, caller)) kept.push_back(entry);
  }
  return kept;
}

std::string text_with(std::string_view before, std::string_view value, std::string_view after) {
  std::string text;
  text.reserve(before.size() + value.size() + after.size());
  text.append(before).append(value).append(after);
  return text;
}

}  // namespace

PermissionSet::PermissionSet(PermissionTable table) : m_table(std::move(table)) {}

// Built once, on first use, and handed out by reference: the mutex member makes the set neither
// copyable nor movable.
const PermissionSet& PermissionSet::compiled_in() {
  static const PermissionSet set(build_compiled_in_table());
  return set;
}

AccessSnapshot PermissionSet::access(std::string_view command, const CallContext& caller) const {
  const std::lock_guard lock(m_mutex);
  AccessSnapshot snapshot;
  // Set before the early return below, since decide_call needs the flag even when no entries come
  // back.
  snapshot.app_declares_own_command_permissions = m_table.app_declares_own_command_permissions;
  // One matching forbidden entry outweighs all admitting ones.
  if (!matching_entries(m_table.forbidden, command, caller).empty()) return snapshot;
  auto kept = matching_entries(m_table.admitted, command, caller);
  // Without a match `entries` stays unset instead of becoming an empty list; decide_call tests for
  // exactly that.
  if (!kept.empty()) snapshot.entries = std::move(kept);
  return snapshot;
}

std::optional<std::vector<PermissionEntry>> PermissionSet::resolve(
    std::string_view command, const CallContext& caller) const {
  // Takes no lock here: access() locks the same non-recursive mutex.
  return access(command, caller).entries;
}

bool PermissionSet::app_declares_own_command_permissions() const {
  const std::lock_guard lock(m_mutex);
  return m_table.app_declares_own_command_permissions;
}

// Sorted because the map is. Forbidden entries are not consulted, so a listed name may still be
// refused to some callers.
std::vector<std::string> PermissionSet::admitted_commands() const {
  const std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  for (const auto& [name, entries] : m_table.admitted) {
    if (!entries.empty()) names.push_back(name);
  }
  return names;
}

bool label_pattern_matches(std::string_view pattern, std::string_view label) {
  // Greedy match that, on a mismatch, retries from the most recent "*" with
  // one more byte swallowed; linear in practice, never recursive.
  std::size_t p = 0;
  std::size_t l = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_label = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_label = l;
    } else if (star != std::string_view::npos) {
      // With pattern "ma*n" and label "main", the star first swallows nothing and "n" meets "i".
      // The retry goes back to the "n" after the star with "i" swallowed, and then both run out
      // together.
      p = star + 1;
      l = ++star_label;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern characters left over mean the label was too short: "main?" does not match "main".
  return p == pattern.size();
}

Result<Dispatch> decide_call(const PermissionSet& permissions, std::string_view command,
                             const CallContext& caller, const CommandCatalogue& catalogue) {
  // The bridge's own fetch never reaches a service or the command handler.
  if (command == kChannelFetchCommand) return Dispatch{ChannelFetchCall{}};

  const auto dot = command.find('.');
  const bool host_service = dot != std::string_view::npos;

  auto snapshot = permissions.access(command, caller);
  // A local page calling a name without a dot skips the check unless the app declares its own
  // permissions. With the built-in table, where that flag is false, such a call goes straight to
  // the catalogue with no entries.
  const bool checked = host_service || snapshot.app_declares_own_command_permissions ||
                       caller.origin != CallerOrigin::Local;
  // Comes before the catalogue look-up, so a caller without a grant gets this same text whether or
  // not the command exists. It also guarantees that `entries` is set when the next line
  // dereferences it.
  if (checked && !snapshot.entries) {
    return make_error(text_with("Command ", command, " not allowed by ACL"));
  }
  auto entries = checked ? std::move(*snapshot.entries) : std::vector<PermissionEntry>{};

  if (host_service) {
    // Splits at the first dot: "a.b.c" is operation "b.c" of service "a".
    const auto service = command.substr(0, dot);
    const auto operation = command.substr(dot + 1);
    switch (catalogue.find_operation(service, operation)) {
      case ServiceLookup::UnknownService:
        return make_error(text_with("plugin ", service, " not found"));
      case ServiceLookup::UnknownOperation:
        return make_error(text_with("Command ", operation, " not found"));
      case ServiceLookup::Found:
        break;
    }
    // The names are copied into strings, as `command` is only a view that the dispatch may
    // outlive.
    return Dispatch{
        HostServiceCall{std::string(service), std::string(operation), std::move(entries)}};
  }

  if (!catalogue.has_own_command(command)) {
    return make_error(text_with("Command ", command, " not found"));
  }
  return Dispatch{OwnCommandCall{std::string(command), std::move(entries)}};
}

}  // namespace korvex
