#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "platform/glib_handles.hpp"

namespace korvex::session_bus {

// The address of the user's session bus: DBUS_SESSION_BUS_ADDRESS when set, otherwise
// the socket "bus" in XDG_RUNTIME_DIR (or in /run/user/<uid> when that is unset too).
// nullopt when there is no address, or when the socket it names does not exist (for the
// variable: when every entry of the address names a socket path that does not exist). The address is
// resolved here rather than by GIO because GIO would autolaunch a new bus that
// outlives the program when none is found.
[[nodiscard]] std::optional<std::string> address();

// Opens a private connection to the bus at `address` (shared with nobody, so closing
// it ends exactly one conversation). The failure text is the D-Bus layer's own.
[[nodiscard]] Result<GObjectPtr<GDBusConnection>> connect(const std::string& address);

}  // namespace korvex::session_bus
