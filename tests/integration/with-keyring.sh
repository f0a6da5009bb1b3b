#!/bin/sh
# Runs a command inside a private session bus with a fresh, unlocked gnome-keyring
# (its "login" collection behind the "default" alias), then removes every trace.
#
# HOME and the XDG directories point into a temporary directory before the bus starts,
# because services the bus activates inherit its environment. The bus listens on
# $XDG_RUNTIME_DIR/bus as on a desktop. DISPLAY is kept away from the bus so that an
# unlock prompt fails at once (reported as dismissed) instead of opening a dialogue.
# KORVEX_KEYRING_TIMEOUT (seconds, default 120) bounds the whole run.
set -eu

root=$(mktemp -d "${TMPDIR:-/tmp}/korvex-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT
trap 'exit 143' INT TERM
mkdir -p "$root/home" "$root/runtime" "$root/config" "$root/data" "$root/cache"
chmod 700 "$root/runtime"

cat >"$root/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$root/runtime/bus</listen>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
unset DBUS_SESSION_BUS_ADDRESS

status=0
timeout "${KORVEX_KEYRING_TIMEOUT:-120}" env -u DISPLAY dbus-run-session --config-file="$root/session.conf" -- \
  sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' with-keyring "$@" \
  || status=$?
exit "$status"
