#!/usr/bin/python3
"""A Secret Service that offers only the unencrypted "plain" session.

gnome-keyring always accepts the encrypted session, so this stands in for a provider
that does not. It answers OpenSession (refusing every algorithm but "plain") and the
service's Collections property; every other method of the service fails. Each call it
receives is appended to the log file named on the command line, one
"<method> <first argument>" line per call, so a test can tell what a client asked.

Run it with DBUS_SESSION_BUS_ADDRESS naming a bus of its own. Once it owns
org.freedesktop.secrets it prints "ready" on standard output.
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE_PATH = "/org/freedesktop/secrets"
SERVICE_INTERFACE = "org.freedesktop.Secret.Service"

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/>
      <arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/>
      <arg name="result" type="o" direction="out"/>
    </method>
    <method name="CreateCollection">
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="alias" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/>
      <arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/>
      <arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/>
      <arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="Lock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="locked" type="ao" direction="out"/>
      <arg name="Prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/>
      <arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/>
    </method>
    <method name="SetAlias">
      <arg name="name" type="s" direction="in"/>
      <arg name="collection" type="o" direction="in"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
</node>
"""


def main():
    log_path = sys.argv[1]
    sessions = 0

    def log(line):
        with open(log_path, "a", encoding="utf-8") as log_file:
            log_file.write(line + "\n")

    def on_method_call(connection, sender, path, interface, method, parameters, invocation):
        nonlocal sessions
        first = parameters.get_child_value(0) if parameters.n_children() else None
        log(f"{method} {first.print_(False) if first is not None else ''}".rstrip())
        if method == "OpenSession" and parameters.get_child_value(0).get_string() == "plain":
            sessions += 1
            result = GLib.Variant("(vo)", (GLib.Variant("s", ""), f"{SERVICE_PATH}/session/s{sessions}"))
            invocation.return_value(result)
        elif method == "OpenSession":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported",
                                         "only plain sessions are offered here")
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed",
                                         "this service offers nothing but plain sessions")

    def on_get_property(connection, sender, path, interface, name):
        return GLib.Variant("ao", [])

    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    connection.register_object(SERVICE_PATH, node.interfaces[0], on_method_call, on_get_property, None)

    loop = GLib.MainLoop()

    def on_acquired(_connection, _name):
        print("ready", flush=True)

    def on_lost(_connection, _name):
        print("could not own org.freedesktop.secrets", file=sys.stderr, flush=True)
        loop.quit()
        sys.exit(1)

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE,
                                   on_acquired, on_lost)
    loop.run()


if __name__ == "__main__":
    main()
