#include "core/bridge/permissions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace korvex {
namespace {

constexpr CallContext kMainLocal{.window_label = "main", .webview_label = "main"};

// Every operation the window "main" may call from the embedded page.
const std::set<std::string> kAdmitted = {
    "app.version",
    "app.name",
    "app.shell_version",
    "app.identifier",
    "app.bundle_type",
    "app.register_listener",
    "app.remove_listener",
    "app.supports_multiple_windows",
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
    "image.new",
    "image.from_bytes",
    "image.from_path",
    "image.rgba",
    "image.size",
    "menu.new",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.remove_at",
    "menu.items",
    "menu.get",
    "menu.popup",
    "menu.create_default",
    "menu.set_as_app_menu",
    "menu.set_as_window_menu",
    "menu.text",
    "menu.set_text",
    "menu.is_enabled",
    "menu.set_enabled",
    "menu.set_accelerator",
    "menu.set_as_windows_menu_for_nsapp",
    "menu.set_as_help_menu_for_nsapp",
    "menu.is_checked",
    "menu.set_checked",
    "menu.set_icon",
    "path.resolve_directory",
    "path.resolve",
    "path.normalize",
    "path.join",
    "path.dirname",
    "path.extname",
    "path.basename",
    "path.is_absolute",
    "resources.close",
    "tray.new",
    "tray.get_by_id",
    "tray.remove_by_id",
    "tray.set_icon",
    "tray.set_menu",
    "tray.set_tooltip",
    "tray.set_title",
    "tray.set_visible",
    "tray.set_temp_dir_path",
    "tray.set_icon_as_template",
    "tray.set_icon_with_as_template",
    "tray.set_show_menu_on_left_click",
    "webview.get_all_webviews",
    "webview.webview_position",
    "webview.webview_size",
    "webview.internal_toggle_devtools",
    "window.get_all_windows",
    "window.scale_factor",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.is_fullscreen",
    "window.is_minimized",
    "window.is_maximized",
    "window.is_focused",
    "window.is_decorated",
    "window.is_resizable",
    "window.is_maximizable",
    "window.is_minimizable",
    "window.is_closable",
    "window.is_visible",
    "window.is_enabled",
    "window.title",
    "window.current_monitor",
    "window.primary_monitor",
    "window.monitor_from_point",
    "window.available_monitors",
    "window.cursor_position",
    "window.theme",
    "window.is_always_on_top",
    "window.activity_name",
    "window.scene_identifier",
    "window.internal_toggle_maximize",
    "window.close",
    "window.minimize",
    "window.toggle_maximize",
    "window.start_dragging",
    "shell.open",
    "process.exit",
    "process.restart",
    "updater.check",
    "updater.download",
    "updater.install",
    "updater.download_and_install",
};

const PermissionEntry kMainEntry{.context = CallerOrigin::Local, .window_patterns = {"main"}};

// A catalogue that offers everything and counts how often it was asked.
struct CountingCatalogue {
  int lookups = 0;
  ServiceLookup answer = ServiceLookup::Found;
  CommandCatalogue catalogue() {
    return {.find_operation =
                [this](std::string_view, std::string_view) {
                  ++lookups;
                  return answer;
                },
            .has_own_command =
                [this](std::string_view name) {
                  ++lookups;
                  return name == "get_key" || name == "set_key" || name == "delete_key" ||
                         name == "add_to_claude" || name == "list_assistants" ||
                         name == "add_to_assistant" || name == "remove_from_assistant";
                }};
  }
};

std::string refusal(const Result<Dispatch>& decided) {
  return decided ? std::string("(admitted)") : decided.error().message;
}

TEST(CompiledInPermissions, AdmitsExactlyTheGrantedOperationsToMainLocally) {
  const auto& set = PermissionSet::compiled_in();
  const auto names = set.admitted_commands();
  EXPECT_EQ(names.size(), 103u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), kAdmitted);
  EXPECT_FALSE(set.app_declares_own_command_permissions());

  for (const auto& name : kAdmitted) {
    const auto entries = set.resolve(name, kMainLocal);
    ASSERT_TRUE(entries.has_value()) << name;
    EXPECT_EQ(*entries, std::vector<PermissionEntry>{kMainEntry}) << name;
  }
}

TEST(CompiledInPermissions, RefusesOperationsOutsideTheGrantBeforeAnyLookup) {
  const std::string_view refused[] = {
      "window.maximize",    "window.unmaximize", "window.set_size",
      "window.set_title",   "window.hide",       "window.show",
      "window.center",      "window.create",     "window.destroy",
      "shell.execute",      "shell.spawn",       "shell.kill",
      "shell.stdin_write",  "app.set_theme",     "webview.create_webview",
      "nosuch.thing",       "window.",           ".close",
      "window.close.extra", "Window.close",
  };
  CountingCatalogue counting;
  const auto catalogue = counting.catalogue();
  for (const auto command : refused) {
    EXPECT_EQ(refusal(decide_call(PermissionSet::compiled_in(), command, kMainLocal, catalogue)),
              "Command " + std::string(command) + " not allowed by ACL");
  }
  EXPECT_EQ(counting.lookups, 0);
}

TEST(CompiledInPermissions, RemotePagesAndOtherWindowsCanCallNothing) {
  const CallContext remote{.window_label = "main",
                           .webview_label = "main",
                           .origin = CallerOrigin::Remote,
                           .remote_url = "https://evil.example/"};
  const CallContext other_window{.window_label = "settings", .webview_label = "settings"};
  const CallContext near_miss{.window_label = "main2", .webview_label = "Main"};
  struct Case {
    CallContext caller;
    std::string_view command;
  };
  const Case cases[] = {
      {remote, "app.version"},    {remote, "get_key"},           {remote, "add_to_claude"},
      {remote, "window.close"},   {other_window, "app.version"}, {other_window, "window.close"},
      {near_miss, "app.version"},
      // The assistant commands edit files in the user's home: no remote page reaches them.
      {remote, "list_assistants"}, {remote, "add_to_assistant"}, {remote, "remove_from_assistant"},
  };
  CountingCatalogue counting;
  const auto catalogue = counting.catalogue();
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(decide_call(PermissionSet::compiled_in(), c.command, c.caller, catalogue)),
              "Command " + std::string(c.command) + " not allowed by ACL");
  }
  EXPECT_EQ(counting.lookups, 0);
}

TEST(DecideCall, RoutesAdmittedServiceCallsWithTheirEntries) {
  CountingCatalogue counting;
  const auto decided = decide_call(PermissionSet::compiled_in(), "window.toggle_maximize",
                                   kMainLocal, counting.catalogue());
  ASSERT_TRUE(decided) << decided.error().message;
  const auto* call = std::get_if<HostServiceCall>(&decided.value());
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->service, "window");
  EXPECT_EQ(call->operation, "toggle_maximize");
  EXPECT_EQ(call->entries, std::vector<PermissionEntry>{kMainEntry});
}

TEST(DecideCall, OwnCommandsFromTheLocalPageSkipTheCheck) {
  CountingCatalogue counting;
  const auto catalogue = counting.catalogue();
  // Any local window: own commands are not subject to the table.
  for (const auto& caller : {kMainLocal, CallContext{.window_label = "other"}}) {
    const auto decided = decide_call(PermissionSet::compiled_in(), "get_key", caller, catalogue);
    ASSERT_TRUE(decided) << decided.error().message;
    const auto* call = std::get_if<OwnCommandCall>(&decided.value());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->name, "get_key");
    EXPECT_TRUE(call->entries.empty());
  }
}

TEST(DecideCall, UnknownTargetsAreNamedAfterThePermissionCheck) {
  CountingCatalogue counting;
  const auto catalogue = counting.catalogue();
  const auto& set = PermissionSet::compiled_in();

  counting.answer = ServiceLookup::UnknownService;
  EXPECT_EQ(refusal(decide_call(set, "tray.new", kMainLocal, catalogue)), "plugin tray not found");
  counting.answer = ServiceLookup::UnknownOperation;
  EXPECT_EQ(refusal(decide_call(set, "window.is_visible", kMainLocal, catalogue)),
            "Command is_visible not found");

  EXPECT_EQ(refusal(decide_call(set, "get_keys", kMainLocal, catalogue)),
            "Command get_keys not found");
  EXPECT_EQ(refusal(decide_call(set, "Get_Key", kMainLocal, catalogue)),
            "Command Get_Key not found");
}

TEST(DecideCall, ChannelFetchIsExemptForEveryCaller) {
  const CallContext remote{.window_label = "x", .origin = CallerOrigin::Remote};
  CountingCatalogue counting;
  const auto catalogue = counting.catalogue();
  for (const auto& caller : {kMainLocal, remote}) {
    const auto decided =
        decide_call(PermissionSet::compiled_in(), kChannelFetchCommand, caller, catalogue);
    ASSERT_TRUE(decided) << decided.error().message;
    EXPECT_TRUE(std::holds_alternative<ChannelFetchCall>(decided.value()));
  }
  EXPECT_EQ(counting.lookups, 0);
}

TEST(DecideCall, TheLockIsFreeWhileTheHostLooksUp) {
  // The look-up runs where a handler would: reading the table again from there
  // would deadlock if decide_call still held the lock.
  const auto& set = PermissionSet::compiled_in();
  bool reread = false;
  const CommandCatalogue catalogue{.find_operation =
                                       [&](std::string_view, std::string_view) {
                                         reread =
                                             set.resolve("app.version", kMainLocal).has_value();
                                         return ServiceLookup::Found;
                                       },
                                   .has_own_command = [](std::string_view) { return true; }};
  ASSERT_TRUE(decide_call(set, "app.version", kMainLocal, catalogue));
  EXPECT_TRUE(reread);
}

TEST(PermissionSet, ForbiddenEntriesAndTheOwnCommandFlagAreHonoured) {
  const PermissionEntry any_window{.context = CallerOrigin::Local, .window_patterns = {"*"}};
  const PermissionEntry remote_docs{.context = CallerOrigin::Remote,
                                    .remote_url_patterns = {"https://docs.example/*"},
                                    .window_patterns = {"main"}};
  PermissionTable table;
  table.admitted["app.version"] = {any_window};
  table.admitted["app.name"] = {any_window, remote_docs};
  table.admitted["get_key"] = {kMainEntry};
  table.forbidden["app.version"] = {
      PermissionEntry{.context = CallerOrigin::Local, .webview_patterns = {"child-?"}}};
  table.app_declares_own_command_permissions = true;
  const PermissionSet set(std::move(table));

  const CallContext child{.window_label = "main", .webview_label = "child-1"};
  EXPECT_TRUE(set.resolve("app.version", kMainLocal).has_value());
  EXPECT_FALSE(set.resolve("app.version", child).has_value());

  const CallContext docs{.window_label = "main",
                         .origin = CallerOrigin::Remote,
                         .remote_url = "https://docs.example/page"};
  const CallContext elsewhere{.window_label = "main",
                              .origin = CallerOrigin::Remote,
                              .remote_url = "https://evil.example/docs.example/"};
  EXPECT_EQ(set.resolve("app.name", docs), std::vector<PermissionEntry>{remote_docs});
  EXPECT_FALSE(set.resolve("app.name", elsewhere).has_value());
  EXPECT_EQ(set.resolve("app.name", child), std::vector<PermissionEntry>{any_window});

  // With declared own-command permissions, own commands are checked locally too.
  CountingCatalogue counting;
  const auto catalogue = counting.catalogue();
  EXPECT_TRUE(decide_call(set, "get_key", kMainLocal, catalogue));
  EXPECT_EQ(refusal(decide_call(set, "set_key", kMainLocal, catalogue)),
            "Command set_key not allowed by ACL");
}

TEST(LabelPattern, WildcardsOnlyWhereWritten) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything", true},
      {"ma*", "main", true},
      {"*n", "main", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*a*a", "banana", true},
      {"[m]ain", "main", false},
      {"[m]ain", "[m]ain", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_pattern_matches(c.pattern, c.label), c.matches)
        << c.pattern << " vs " << c.label;
  }
}

}  // namespace
}  // namespace korvex
