#!/usr/bin/python3
"""A minimal StatusNotifierWatcher that is also its own host, for tests on a private session bus.

It owns org.kde.StatusNotifierWatcher, keeps the items that register and drops an item when its
owner leaves the bus. It prints "ready" once it owns the name and ends on SIGTERM or SIGINT.
Qt reads the watcher through introspection, so the properties are declared in the XML below.
"""
import signal
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, loop):
        self.loop = loop
        self.items = {}  # item "bus-name/path" -> the bus name whose owner it follows
        self.connection = None

    def emit(self, name, argument=None):
        parameters = GLib.Variant("(s)", (argument,)) if argument is not None else None
        self.connection.emit_signal(None, PATH, WATCHER, name, parameters)

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            if service.startswith("/"):
                bus_name, item = sender, sender + service
            else:
                bus_name, item = service, service + "/StatusNotifierItem"
            self.items[item] = bus_name
            print("registered " + item, flush=True)
            self.emit("StatusNotifierItemRegistered", item)
        elif method == "RegisterStatusNotifierHost":
            self.emit("StatusNotifierHostRegistered")
        invocation.return_value(None)

    def on_get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", sorted(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_owner_changed(self, connection, sender, path, interface, signal_name, parameters):
        name, _old, new = parameters.unpack()
        if new:
            return
        for item, bus_name in list(self.items.items()):
            if bus_name == name:
                del self.items[item]
                print("unregistered " + item, flush=True)
                self.emit("StatusNotifierItemUnregistered", item)

    def on_bus(self, connection, name):
        self.connection = connection
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        connection.register_object(PATH, info, self.on_call, self.on_get, None)
        connection.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                    "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                                    self.on_owner_changed)

    def on_name(self, connection, name):
        print("ready", flush=True)

    def on_lost(self, connection, name):
        print("could not own " + WATCHER, file=sys.stderr, flush=True)
        self.loop.quit()


def main():
    loop = GLib.MainLoop()
    watcher = Watcher(loop)
    Gio.bus_own_name(Gio.BusType.SESSION, WATCHER, Gio.BusNameOwnerFlags.NONE, watcher.on_bus, watcher.on_name,
                     watcher.on_lost)
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
