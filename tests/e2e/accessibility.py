"""Drives the program's window as a user does, with the pointer and the keyboard (xdotool), and
finds its controls through the accessibility tree (AT-SPI) that Qt publishes once a screen
reader is said to be running.

An object name does not reach the accessibility tree, so controls are found by what a user
sees: a button by its text, a password field by its prompt (its accessible description), the
countdown display as the label that shows a remaining-time text."""

import os
import re

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from harness import Failure, poll  # noqa: E402

_initialised = False


def start_accessibility_bus(session):
    """The accessibility bus on the session's bus, switched on as a screen reader would."""
    session.spawn("at-spi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
    poll("the accessibility bus", lambda: "true" in session.x(
        "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.NameHasOwner", "org.a11y.Bus"), 10)


class Window:
    def __init__(self, session, program):
        global _initialised
        self.session = session
        self.program = program
        if not _initialised:
            # This process talks to the session's buses, not to those it was started with.
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.env["DBUS_SESSION_BUS_ADDRESS"]
            os.environ["DISPLAY"] = session.display
            os.environ.pop("AT_SPI_BUS_ADDRESS", None)
            Atspi.init()
            Atspi.set_timeout(3000, 15000)
            _initialised = True
        self.application = poll("the program in the accessibility tree", self._application, 15)

    def _application(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(index)
            if child is not None and child.get_process_id() == self.program.pid:
                return child
        return None

    # -- finding controls

    def _walk(self, node):
        yield node
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                yield from self._walk(child)

    def find(self, role=None, name=None, description=None, showing=True):
        # Nothing here listens to the tree's change events, so nothing cached can be trusted.
        self.application.clear_cache()
        found = []
        for node in self._walk(self.application):
            try:
                if role is not None and not re.fullmatch(role, node.get_role_name()):
                    continue
                if name is not None and not re.fullmatch(name, node.get_name() or ""):
                    continue
                if description is not None and (node.get_description() or "") != description:
                    continue
                if showing and not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
            except GLib.Error:
                continue  # a control that went away while we looked
            found.append(node)
        return found

    def one(self, what, timeout=5, **criteria):
        def single():
            nodes = self.find(**criteria)
            if len(nodes) > 1:
                raise Failure(f"{len(nodes)} controls match {what}")
            return nodes[0] if nodes else None

        return poll(what, single, timeout)

    def button(self, text, timeout=5):
        return self.one(f"the button {text!r}", timeout, role="push button", name=re.escape(text))

    def password_field(self, object_name, prompt, timeout=5):
        """A password field by its prompt, or by its name where the window gives it one."""

        def field():
            nodes = [node for node in self.find(role="password text")
                     if node.get_name() == object_name or node.get_description() == prompt]
            if len(nodes) > 1:
                raise Failure(f"{len(nodes)} fields match {object_name}")
            return nodes[0] if nodes else None

        return poll(f"the field {object_name} ({prompt})", field, timeout)

    def tab(self, text, timeout=5):
        return self.one(f"the tab {text!r}", timeout, role="page tab", name=re.escape(text))

    def item(self, text, timeout=5):
        """Something showing exactly this text that a user can click (a list entry, a menu item).
        A pop-up window is not part of the tree: None when nothing matches."""
        try:
            return self.one(f"the entry {text!r}", timeout, name=re.escape(text),
                            role="(list item|menu item|table cell|push button|label)")
        except Failure:
            return None

    def text_fields(self):
        """The showing plain (not password) text fields and their texts."""
        return [(node, self.text(node)) for node in self.find(role="text|spin button|entry")]

    @staticmethod
    def text(node):
        text = node.get_text_iface()
        return text.get_text(0, text.get_character_count()) if text else node.get_name()

    def click_at(self, x, y):
        self.session.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1", check_status=True)

    @staticmethod
    def extents(node):
        box = node.get_extents(Atspi.CoordType.SCREEN)
        return box.x, box.y, box.width, box.height

    def display_text(self):
        """The countdown display's remaining-time text."""
        labels = [node.get_name() for node in self.find(name=r"\d{3}:[0-5]\d")]
        if len(labels) != 1:
            raise Failure(f"the window shows {len(labels)} remaining-time texts: {labels}")
        return labels[0]

    @staticmethod
    def enabled(node):
        return node.get_state_set().contains(Atspi.StateType.ENABLED)

    @staticmethod
    def character_count(node):
        return node.get_text_iface().get_character_count() if node.get_text_iface() else 0

    # -- acting as the user

    def click(self, node):
        x, y, width, height = self.extents(node)
        if width <= 0 or height <= 0:
            raise Failure(f"{node.get_role_name()} {node.get_name()!r} has no area to click")
        self.click_at(x + width // 2, y + height // 2)

    def type_into(self, node, text):
        """Clicks into the field, empties it and types the text."""
        self.click(node)
        poll("the field to take the focus", lambda: node.get_state_set().contains(Atspi.StateType.FOCUSED), 3)
        self.key("ctrl+a", "BackSpace")
        self.session.x("xdotool", "type", "--delay", "30", text, check_status=True)
        poll(f"{len(text)} characters in the field", lambda: self.character_count(node) == len(text), 3)

    def key(self, *keys):
        self.session.x("xdotool", "key", "--delay", "30", *keys, check_status=True)

    def message_box(self, caption, timeout=5):
        """The program's message box with this caption: its X window."""
        return poll(f"a message box {caption!r}", lambda: self.session.x(
            "xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.program.pid), "--name", f"^{re.escape(caption)}$"
        ).split() or None, timeout)[0]

    def message_boxes(self, caption):
        return self.session.x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.program.pid),
                              "--name", f"^{re.escape(caption)}$").split()

    def close_message_box(self, caption):
        """Presses the box's only button."""
        window = self.message_box(caption)
        buttons = [node for node in self.find(role="push button") if node.get_name() in ("OK", "&OK", "确定")]
        if len(buttons) != 1:
            raise Failure(f"the message box {caption!r} has buttons {[b.get_name() for b in buttons]}")
        self.click(buttons[0])
        poll(f"the message box {caption!r} to close", lambda: window not in self.message_boxes(caption), 5)
