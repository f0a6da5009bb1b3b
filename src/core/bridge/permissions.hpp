#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.hpp"

namespace korvex {

// Where the calling page was loaded from: the host's own page scheme (or the
// development page server in development builds) is local, anything else remote.
enum class CallerOrigin { Local, Remote };

struct CallContext {
  std::string_view window_label{};
  std::string_view webview_label{};
  CallerOrigin origin = CallerOrigin::Local;
  // The remote page's address; ignored for local callers.
  std::string_view remote_url{};
};

// One grant of a command to a set of callers. Patterns may use "*" (any run of
// characters) and "?" (any one character); every other character is literal.
struct PermissionEntry {
  CallerOrigin context = CallerOrigin::Local;
  // Only for remote entries: the page addresses they admit.
  std::vector<std::string> remote_url_patterns{};
  std::vector<std::string> window_patterns{};
  std::vector<std::string> webview_patterns{};

  bool operator==(const PermissionEntry&) const = default;
};

using PermissionMap = std::map<std::string, std::vector<PermissionEntry>, std::less<>>;

struct PermissionTable {
  PermissionMap admitted;
  PermissionMap forbidden;
  bool app_declares_own_command_permissions = false;
};

// What one look-up copies out of the table under the lock.
struct AccessSnapshot {
  // Nothing when the command is forbidden for, or not granted to, the caller.
  std::optional<std::vector<PermissionEntry>> entries;
  bool app_declares_own_command_permissions = false;
};

// The resolved permission table. It never changes after construction, but it
// is still read under its lock so that every reader sees it the same way; the
// lock covers the look-up and the copy only, never a command's handler.
class PermissionSet {
 public:
  explicit PermissionSet(PermissionTable table);

  // The table compiled into the program: the 103 operations the window "main"
  // may call from the embedded page, nothing forbidden.
  static const PermissionSet& compiled_in();

  // The entries of `command` that match the caller, or nothing.
  std::optional<std::vector<PermissionEntry>> resolve(std::string_view command,
                                                      const CallContext& caller) const;
  bool app_declares_own_command_permissions() const;
  // Both of the above from one hold of the lock.
  AccessSnapshot access(std::string_view command, const CallContext& caller) const;

  // Every command name with at least one admitting entry, sorted.
  std::vector<std::string> admitted_commands() const;

 private:
  mutable std::mutex m_mutex;
  PermissionTable m_table;
};

// Matches a window, web-view or address pattern against a label: "*" stands
// for any run of bytes, "?" for any one byte, everything else only for itself.
bool label_pattern_matches(std::string_view pattern, std::string_view label);

// The bridge's internal operation that fetches a large channel payload. It has
// no table entry and is exempt from the permission check.
inline constexpr std::string_view kChannelFetchCommand = "__fetch_channel_data";

enum class ServiceLookup { Found, UnknownService, UnknownOperation };

// What only the host knows: which services and own commands it offers.
struct CommandCatalogue {
  std::function<ServiceLookup(std::string_view service, std::string_view operation)> find_operation;
  std::function<bool(std::string_view name)> has_own_command;
};

struct HostServiceCall {
  std::string service;
  std::string operation;
  // Travel with the call to the handler; empty when the check did not apply.
  std::vector<PermissionEntry> entries;
};

struct OwnCommandCall {
  std::string name;
  std::vector<PermissionEntry> entries;
};

struct ChannelFetchCall {};

using Dispatch = std::variant<HostServiceCall, OwnCommandCall, ChannelFetchCall>;

// Decides, before anything runs, where a call goes or with which text it is
// refused: the permission check first, then the catalogue's look-up.
[[nodiscard]] Result<Dispatch> decide_call(const PermissionSet& permissions,
                                           std::string_view command, const CallContext& caller,
                                           const CommandCatalogue& catalogue);

}  // namespace korvex
