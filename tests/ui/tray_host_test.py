#!/usr/bin/python3
"""The notification-area icon against a real tray host.

On a virtual X display (Xvfb) with a private D-Bus session, the icon is shown before any tray host
runs, then a StatusNotifierWatcher starts: the icon must register with it, its ToolTip must carry
the hint, activations must come back as the icon's events, and a restarted watcher must get the
icon again. On a second display with no watcher on its bus, an XEmbed tray that starts after the
icon must get the icon docked. Starts and stops only the processes it started.

usage: tray_host_test.py PROBE WATCHER XEMBED_TRAY
"""
import os
import queue
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib

HINT = "距离关机还有119分59秒"
NEXT_HINT = "距离关机还有119分58秒"
NO_HOST = "no notification area (system tray) is running"
ITEM = "org.kde.StatusNotifierItem"


class Failure(Exception):
    pass


class Lines:
    """The lines a process writes to one of its streams, read as they come."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line.rstrip("\n"))
        self.queue.put(None)

    def expect(self, wanted, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.queue.get(timeout=max(left, 0.01))
            except queue.Empty:
                line = None
                left = 0
            if line is not None:
                self.seen.append(line)
                if line == wanted:
                    return
                continue
            if left <= 0 or line is None:
                raise Failure("expected %r, saw %r" % (wanted, self.seen[-10:]))


class Run:
    def __init__(self, probe, watcher, xembed_tray):
        self.probe_path = probe
        self.watcher_path = watcher
        self.xembed_tray_path = xembed_tray
        self.started = []
        self.environment = None
        self.bus = None

    def start(self, command, **options):
        process = subprocess.Popen(command, **options)
        self.started.append(process)
        return process

    def stop(self, process, timeout=5):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self):
        for process in reversed(self.started):
            self.stop(process)

    def read_fd_line(self, command):
        """Starts command with a pipe whose number replaces {fd}; returns the process and its first line."""
        read_end, write_end = os.pipe()
        process = self.start([part.replace("{fd}", str(write_end)) for part in command], pass_fds=(write_end,),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as stream:
            line = stream.readline().strip()
        if not line:
            raise Failure("%s gave nothing" % command[0])
        return process, line

    def start_display_and_bus(self):
        _xvfb, display = self.read_fd_line(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1024x768x24",
                                            "-nolisten", "tcp"])
        _bus, address = self.read_fd_line(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"])
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("XDG_CURRENT_DESKTOP", "XDG_SESSION", "WAYLAND", "QT_"))}
        environment.update(DISPLAY=":" + display, DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="xcb")
        self.environment = environment
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        print("display :%s, bus %s" % (display, address), flush=True)

    def start_watcher(self):
        watcher = self.start([sys.executable, self.watcher_path], env=self.environment, stdout=subprocess.PIPE,
                             text=True)
        lines = Lines(watcher.stdout)
        lines.expect("ready")
        return watcher

    def call(self, name, path, interface, method, arguments=None, signature=None):
        reply = self.bus.call_sync(name, path, interface, method, arguments,
                                   GLib.VariantType(signature) if signature else None,
                                   Gio.DBusCallFlags.NONE, 3000, None)
        return reply.unpack() if reply is not None else None

    def property(self, name, path, interface, prop):
        (value,) = self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", (interface, prop)), "(v)")
        return value

    def registered_item(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            items = self.property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
            if items:
                name, _, path = items[0].partition("/")
                return name, "/" + path
            time.sleep(0.1)
        raise Failure("no item registered with the watcher")

    def signals_of(self, item):
        """From now on, the names of the signals the item sends; the returned call gives them."""
        names = []
        self.bus.signal_subscribe(None, ITEM, None, item[1], None, Gio.DBusSignalFlags.NONE,
                                  lambda _bus, _sender, _path, _interface, name, _parameters: names.append(name))
        # The bus takes the match rule in order: once this returns, it routes the item's signals to us.
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId")

        def sent(last="NewToolTip", timeout=5):
            """The names so far, once `last` came, and what came in a moment after it."""
            context = GLib.MainContext.default()
            deadline = time.monotonic() + timeout
            settled = None
            while time.monotonic() < (settled or deadline):
                if not context.iteration(False):
                    time.sleep(0.02)
                if settled is None and last in names:
                    settled = time.monotonic() + 0.5
            return list(names)

        return sent

    def tooltip_title(self, item, wanted, timeout=10):
        deadline = time.monotonic() + timeout
        title = None
        while time.monotonic() < deadline:
            _icon, _pixmaps, title, _text = self.property(item[0], item[1], ITEM, "ToolTip")
            if title == wanted:
                return
            time.sleep(0.1)
        raise Failure("ToolTip title is %r, not %r" % (title, wanted))


def check(run):
    run.start_display_and_bus()
    probe = run.start([run.probe_path], env=run.environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE, text=True)
    out, err = Lines(probe.stdout), Lines(probe.stderr)

    def send(command):
        probe.stdin.write(command + "\n")
        probe.stdin.flush()
        out.expect("ok " + command.split(" ")[0])

    out.expect("ready")
    send("hint " + HINT)
    send("show")
    # No tray host yet: said once, and the program goes on.
    err.expect("Kelvara: " + NO_HOST + "; the icon appears when one starts.")

    watcher = run.start_watcher()
    item = run.registered_item()
    print("registered as %s%s" % item, flush=True)
    run.tooltip_title(item, HINT)
    pixmaps = run.property(item[0], item[1], ITEM, "IconPixmap")
    sizes = sorted(width for width, _height, _data in pixmaps)
    if not sizes or max(sizes) < 22:
        raise Failure("the icon has pictures of %s pixels" % sizes)
    print("icon pictures: %s pixels" % sizes, flush=True)

    signals = run.signals_of(item)
    send("hint " + NEXT_HINT)
    run.tooltip_title(item, NEXT_HINT)
    # The hint changes every second: each change is one tooltip signal, and the picture that
    # stayed the same is not sent again.
    sent = signals()
    if sent.count("NewToolTip") != 1 or "NewIcon" in sent:
        raise Failure("a new hint sent %r" % sent)
    print("a new hint sent %r" % sent, flush=True)

    clicks = [("Activate", ["down left", "click", "up left"]),
              ("ContextMenu", ["down right", "up right"]),
              ("SecondaryActivate", ["down middle", "up middle"])]
    for method, events in clicks:
        run.call(item[0], item[1], ITEM, method, GLib.Variant("(ii)", (10, 10)))
        for event in events:
            out.expect(event)
    print("activations became the icon's events", flush=True)

    # The tray host starts again: the icon comes back with its hint.
    run.stop(watcher)
    run.start_watcher()
    item = run.registered_item()
    run.tooltip_title(item, NEXT_HINT)
    print("a restarted watcher has the icon again", flush=True)

    send("hide")
    deadline = time.monotonic() + 10
    while True:
        try:
            run.property(item[0], item[1], ITEM, "ToolTip")
        except GLib.Error:
            break
        if time.monotonic() > deadline:
            raise Failure("the hidden icon is still on the bus")
        time.sleep(0.1)
    print("hiding took the item off the bus", flush=True)

    probe.stdin.write("quit\n")
    probe.stdin.flush()
    if probe.wait(30) != 0:
        time.sleep(0.2)
        raise Failure("the probe ended with %s: %s" % (probe.returncode, "\n".join(str(line) for line in err.seen[-40:] + list(err.queue.queue)[-40:])))
    told = [line for line in err.seen if NO_HOST in line]
    time.sleep(0.2)
    while not err.queue.empty():
        line = err.queue.get()
        if line is not None and NO_HOST in line:
            told.append(line)
    if len(told) != 1:
        raise Failure("the missing tray host was told %d times" % len(told))


def check_xembed(run):
    """No StatusNotifierWatcher on the bus: an XEmbed tray that starts later gets the icon."""
    run.start_display_and_bus()
    probe = run.start([run.probe_path], env=run.environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE, text=True)
    out, err = Lines(probe.stdout), Lines(probe.stderr)
    out.expect("ready")
    probe.stdin.write("show\n")
    probe.stdin.flush()
    out.expect("ok show")
    err.expect("Kelvara: " + NO_HOST + "; the icon appears when one starts.")
    tray = run.start([sys.executable, run.xembed_tray_path], env=run.environment, stdout=subprocess.PIPE,
                     text=True)
    tray_lines = Lines(tray.stdout)
    deadline = time.monotonic() + 10
    while not any(line.startswith("docked ") for line in tray_lines.seen):
        if time.monotonic() > deadline:
            raise Failure("the XEmbed tray docked no icon: %r" % tray_lines.seen)
        try:
            line = tray_lines.queue.get(timeout=0.2)
        except queue.Empty:
            continue
        if line is None:
            raise Failure("the XEmbed tray ended: %r" % tray_lines.seen)
        tray_lines.seen.append(line)
    print("an XEmbed tray that came later docked the icon", flush=True)
    probe.stdin.write("quit\n")
    probe.stdin.flush()
    if probe.wait(30) != 0:
        raise Failure("the probe ended with %s" % probe.returncode)


def main():
    try:
        for test in (check, check_xembed):
            run = Run(sys.argv[1], sys.argv[2], sys.argv[3])
            try:
                test(run)
            finally:
                run.stop_all()
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        return 1
    print("tray host test passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
