/*
 * Finds the user's session bus and opens a connection of its own to it. address() yields the
 * string that connect() expects, from the environment or from the socket in the runtime directory.
 */
#include "platform/session_bus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace korvex::session_bus {

namespace {

// An empty variable names nothing, the same as an unset one.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> address() {
  // Returned without checking that anything listens there, so a stale value shows up only as a
  // failure of connect().
  if (auto from_environment = environment("DBUS_SESSION_BUS_ADDRESS")) return from_environment;

  const std::string runtime_dir =
      environment("XDG_RUNTIME_DIR").value_or("/run/user/" + std::to_string(getuid()));
  const std::string socket_path = runtime_dir + "/bus";
  struct stat info {};
  if (stat(socket_path.c_str(), &info) != 0) return std::nullopt;

  // Characters such as ',' and ';' separate parts of an address, so they must be escaped within
  // the path.
  const GCharPtr escaped(g_dbus_address_escape_value(socket_path.c_str()));
  return "unix:path=" + std::string(escaped.get());
}

Result<GObjectPtr<GDBusConnection>> connect(const std::string& address) {
  GError* raw_error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error);
  // Owned from here on, so it is freed on both returns; null after success.
  const GErrorPtr error(raw_error);
  if (connection == nullptr) return make_error(error ? error->message : "connection failed");
  return adopt(connection);
}

}  // namespace korvex::session_bus
