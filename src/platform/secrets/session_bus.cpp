/*
 * Works out where the session bus listens and opens a private connection there. address() prefers
 * the environment variable and otherwise probes the runtime directory; its result is the string
 * connect() takes. The helpers read D-Bus address syntax, entries split by ';' and their pairs by
 * ',', to rule out addresses that cannot work.
 */
#include "platform/secrets/session_bus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "core/base/environment.hpp"

namespace korvex::session_bus {
namespace {

bool socket_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The socket path of one address entry ("unix:path=/run/user/1000/bus,guid=…"),
// unescaped; nothing for entries of any other kind (abstract sockets, tcp).
std::optional<std::string> unix_socket_path(std::string_view entry) {
  constexpr std::string_view kTransport = "unix:";
  if (!entry.starts_with(kTransport)) return std::nullopt;
  entry.remove_prefix(kTransport.size());
  // For "guid=1f,path=/tmp/b" the first pair is passed over by removing 8 characters, and the
  // second gives "/tmp/b". Without a comma, substr() takes the whole rest.
  while (!entry.empty()) {
    const std::size_t comma = entry.find(',');
    const std::string_view pair = entry.substr(0, comma);
    if (pair.starts_with("path=")) {
      // GLib needs a terminated string, which a view into the entry is not. A malformed escape
      // such as "%zz" makes it return null, hence the check below.
      const std::string escaped(pair.substr(5));
      const GCharPtr path(g_uri_unescape_string(escaped.c_str(), nullptr));
      return path ? std::optional<std::string>(path.get()) : std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    entry.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

// True when every entry of the address is a socket path that does not exist:
// such an address reaches no bus, however it is tried.
bool names_only_missing_sockets(std::string_view address) {
  while (!address.empty()) {
    const std::size_t semicolon = address.find(';');
    const std::string_view entry = address.substr(0, semicolon);
    if (!entry.empty()) {
      const auto path = unix_socket_path(entry);
      // An entry that cannot be checked here might still work:
      // "unix:path=/gone;tcp:host=localhost" gives false at its second entry, so the address is
      // kept.
      if (!path || socket_exists(*path)) return false;
    }
    if (semicolon == std::string_view::npos) break;
    address.remove_prefix(semicolon + 1);
  }
  return true;
}

}  // namespace

std::optional<std::string> address() {
  if (auto from_environment = environment_variable("DBUS_SESSION_BUS_ADDRESS")) {
    // Ends the search: a variable naming only missing sockets does not fall back to the runtime
    // directory.
    if (names_only_missing_sockets(*from_environment)) return std::nullopt;
    return from_environment;
  }

  const std::string runtime_dir =
      environment_variable("XDG_RUNTIME_DIR").value_or("/run/user/" + std::to_string(getuid()));
  const std::string socket_path = runtime_dir + "/bus";
  if (!socket_exists(socket_path)) return std::nullopt;

  // A comma in the path would otherwise end the value; it becomes "%2C".
  const GCharPtr escaped(g_dbus_address_escape_value(socket_path.c_str()));
  return "unix:path=" + std::string(escaped.get());
}

Result<GObjectPtr<GDBusConnection>> connect(const std::string& address) {
  GErrorPtr error;
  // The message bus flag makes GIO register with the bus and obtain a unique name during this
  // call.
  auto connection = adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, out(error)));
  if (!connection) return make_error(error ? error->message : "connection failed");
  return connection;
}

}  // namespace korvex::session_bus
