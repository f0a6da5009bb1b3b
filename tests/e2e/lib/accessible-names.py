#!/usr/bin/python3
# Prints the accessible tree of one application as a screen reader reaches it
# over AT-SPI: one "role | name" line per named object, depth first.
#
#   accessible-names.py <application name>
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, lines):
    if node is None or depth > 60 or len(lines) > 5000:
        return
    try:
        role, name, count = node.get_role_name(), node.get_name(), node.get_child_count()
    except gi.repository.GLib.Error:
        return  # gone while being read
    if name:
        lines.append(f'{role} | {name}')
    for index in range(count):
        try:
            walk(node.get_child_at_index(index), depth + 1, lines)
        except gi.repository.GLib.Error:
            pass


desktop = Atspi.get_desktop(0)
lines = []
for index in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(index)
    if application is not None and application.get_name() == sys.argv[1]:
        walk(application, 0, lines)
print('\n'.join(lines))
