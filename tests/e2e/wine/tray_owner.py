"""A minimal XEmbed system tray for one X screen: owns _NET_SYSTEM_TRAY_S<n>, docks every icon that
asks, and reports on standard output, one line each:

    ready 0x<tray window>
    docked 0x<icon window>
    undocked 0x<icon window>

Wine's X11 driver docks its notification-area icons into such an owner; without one it shows them
in a window of its own, which nothing on the X side can tell from any other window."""

import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

ICON_SIZE = 24
SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0
XEMBED_VERSION = 0
XEMBED_MAPPED = 1


def say(line):
    print(line, flush=True)


class Tray:
    def __init__(self):
        self.display = display.Display()
        self.screen = self.display.screen()
        atom = self.display.intern_atom
        self.selection = atom(f"_NET_SYSTEM_TRAY_S{self.display.get_default_screen()}")
        self.opcode = atom("_NET_SYSTEM_TRAY_OPCODE")
        self.xembed = atom("_XEMBED")
        self.xembed_info = atom("_XEMBED_INFO")
        self.icons = []
        width = self.screen.width_in_pixels
        # A strip in the top right corner, so that screenshots show the docked icons.
        self.window = self.screen.root.create_window(
            width - 8 * ICON_SIZE, 0, 8 * ICON_SIZE, ICON_SIZE, 0, self.screen.root_depth,
            background_pixel=0x404040, override_redirect=True,
            event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.window.set_wm_name("tray")
        self.window.change_property(atom("_NET_SYSTEM_TRAY_ORIENTATION"), Xatom.CARDINAL, 32, [0])
        self.window.change_property(atom("_NET_SYSTEM_TRAY_VISUAL"), Xatom.VISUALID, 32,
                                    [self.screen.root_visual])
        self.window.map()

    def own(self):
        self.window.set_selection_owner(self.selection, X.CurrentTime)
        if self.display.get_selection_owner(self.selection) != self.window:
            raise SystemExit("another tray owns the selection")
        # Clients that started before the tray learn of it from this announcement.
        manager = event.ClientMessage(window=self.screen.root, client_type=self.display.intern_atom("MANAGER"),
                                      data=(32, [X.CurrentTime, self.selection, self.window.id, 0, 0]))
        self.screen.root.send_event(manager, event_mask=X.StructureNotifyMask)
        self.display.flush()
        say(f"ready {self.window.id:#x}")

    def dock(self, window_id):
        icon = self.display.create_resource_object("window", window_id)
        try:
            icon.change_attributes(event_mask=X.StructureNotifyMask | X.PropertyChangeMask)
            icon.reparent(self.window, len(self.icons) * ICON_SIZE, 0)
            icon.configure(width=ICON_SIZE, height=ICON_SIZE)
            info = icon.get_full_property(self.xembed_info, X.AnyPropertyType)
            version = min(info.value[0], XEMBED_VERSION) if info else XEMBED_VERSION
            notify = event.ClientMessage(window=icon, client_type=self.xembed,
                                         data=(32, [X.CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0, self.window.id, version]))
            icon.send_event(notify)
            if not info or info.value[1] & XEMBED_MAPPED:
                icon.map()
            self.display.sync()
        except Exception as error:  # the icon may be gone already
            say(f"failed 0x{window_id:x} {error}")
            return
        self.icons.append(window_id)
        say(f"docked {window_id:#x}")

    def undock(self, window_id):
        if window_id in self.icons:
            self.icons.remove(window_id)
            say(f"undocked {window_id:#x}")

    def run(self):
        self.own()
        while True:
            message = self.display.next_event()
            if message.type == X.ClientMessage and message.client_type == self.opcode:
                _, opcode, window_id = message.data[1][:3]
                if opcode == SYSTEM_TRAY_REQUEST_DOCK:
                    self.dock(window_id)
            elif message.type == X.DestroyNotify:
                self.undock(message.window.id)
            elif message.type == X.ReparentNotify and message.parent != self.window:
                self.undock(message.window.id)
            elif message.type == X.SelectionClear:
                say("lost the selection")
                return 1


if __name__ == "__main__":
    sys.exit(Tray().run())
