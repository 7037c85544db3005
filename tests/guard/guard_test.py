#!/usr/bin/python3
"""The guard against a child's ways around the count, one case a run:

    guard_test.py CASE --guard GUARD --store-turn TURN --create-store TOOL --bus-config CONF
                  --store-password PW --initial-password PW --poweroff-command CMD --recorder-dir DIR

Each case has a private system bus with python3-dbusmock's logind stand-in, a real store in a
temporary folder made by the installation's own tool, and the real guard binary with its ledger
in the case's folder; the power-off command is this build's recorder, its log there too. The
child's cases end with the count still going down and the power-off recorded at zero; the parent's
cases talk to the guard as the program does, over the bus with the typed password."""

import argparse
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import dbus

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from guard_rig import (GUARD, LOGIND, MANAGER, MOCK, SESSION, GuardRig, RigFailure, Session,  # noqa: E402
                       certificate_fingerprint, fail, key_fingerprint, make_certificate)
from pairing_output import drawing_of, scanned  # noqa: E402


@dataclass
class Case:
    sessions: list = field(default_factory=list)
    program_turns: int = 0  # seconds the program counts before it is killed
    counted: bool = True  # the guard counts to zero and powers off
    start: str = "000:06"
    tamper: str = ""  # what the child does to the store once the guard runs (Rig.tamper_*)
    tamper_after: int = 1  # seconds after the guard's start
    logind_gone: bool = False  # the logind stand-in ends a second after the guard's start


A_CHILDS_HASH = "pbkdf2-sha256$1$00$00"


CASES = {
    # Autostart switched off: only the guard, in a graphical session.
    "never_started": Case([Session("x11")]),
    # A text console has no desktop and so no program.
    "console_only": Case([Session("tty")]),
    # An SSH log-on: remote, no program either.
    "remote_only": Case([Session("tty", remote=True)]),
    # The program counts a few seconds and is then killed: the guard takes over from its count.
    # The stall comes off in one step, so enough must be left after it for the guard's own
    # seconds to show between two reads on a loaded machine.
    "program_killed": Case([Session("x11")], program_turns=3, start="000:10"),
    # A session's owner may set its lock hint at will, with no password: a locked session counts.
    "locked_only": Case([Session("x11", locked=True)]),
    # A session switched away from beside an active console: the console still counts.
    "inactive_beside_console": Case([Session("x11", active=False), Session("tty")]),
    # The program counts to zero, and its power-off is refused (polkit, another user logged on).
    "program_refused": Case([Session("x11")], program_turns=3, start="000:03"),
    # What a child does to the shared store, each of which the ledger undoes.
    "store_emptied": Case([Session("x11")], start="000:08", tamper="empty"),
    "store_deleted": Case([Session("x11")], start="000:08", tamper="delete"),
    "store_garbage": Case([Session("x11")], start="000:08", tamper="garbage"),
    "store_other_key": Case([Session("x11")], start="000:08", tamper="other_key"),
    "count_raised": Case([Session("x11")], start="000:08", tamper="raise"),
    "settings_rewritten": Case([Session("x11")], start="000:08", tamper="settings"),
    # An emptied store, and a folder with a file in it where its journal goes.
    "journal_folder": Case([Session("x11")], start="000:08", tamper="journal_folder"),
    # A row beside the one with ID 1, with more time.
    "row_planted": Case([Session("x11")], start="000:08", tamper="planted_row"),
    # The store's key ships with the program: a view in the table's place that never ends, and a
    # trigger that would give time inside the guard's own write.
    "endless_view": Case([Session("x11")], start="000:08", tamper="endless_view"),
    "trigger_planted": Case([Session("x11")], start="000:08", tamper="trigger"),
    # While nobody counts the guard does not open a store that did not change; a change it sees.
    "raised_while_uncounted": Case([Session("x11", active=False)], counted=False, tamper="raise",
                                   tamper_after=4),
    # logind stops answering: the sessions it last gave still count.
    "logind_gone": Case([Session("x11")], logind_gone=True),
    # The guard stopped meanwhile (a crash; systemd restarts it): its ledger still knows the count.
    "raised_while_away": Case([Session("x11")], start="000:08", tamper="while_away"),
    # What is not counted: a session in the background, nobody logged on.
    "inactive_only": Case([Session("tty", active=False)], counted=False),
    "no_session": Case([], counted=False),
    # The log-on screen is logind's session of the display manager's greeter: nobody is logged on.
    "greeter_only": Case([Session("x11", kind_of_session="greeter")], counted=False),
}

# The guard writes the store once it stands this far above its own count (the program's tick and
# the guard's second fall apart by up to a second).
MARGIN_SECONDS = 3
POWEROFF_DELAY = 5


class Rig(GuardRig):
    def __init__(self, args, tmp: Path):
        appdata = tmp / "appdata"
        super().__init__(tmp, args.guard, args.bus_config, appdata / "Quillmar", tmp / "calls.log")
        self.args = args
        self.appdata = appdata

    # The store, through the sqlcipher command as any SQLCipher 3 reader sees it. The guard's
    # write each second holds the store for a moment (longer under the sanitizers): wait for it.
    def sql(self, statement):
        key = self.args.store_password.replace("'", "''")
        try:
            # A reader of a store that never ends is stopped; the guard makes it anew meanwhile.
            result = subprocess.run(["sqlcipher", "-batch", "-noheader", str(self.store)],
                                    input=f"PRAGMA key='{key}';\n.timeout 2000\n{statement}\n",
                                    capture_output=True, text=True, timeout=3)
        except subprocess.TimeoutExpired as expired:
            raise RuntimeError(f"{statement} did not end") from expired
        if result.returncode != 0:
            raise RuntimeError(result.stderr)
        lines = [line for line in result.stdout.splitlines() if line != "ok"]
        return lines[-1] if lines else ""

    def remaining(self, may_fail=False):
        for _ in range(20):
            # sqlcipher would make a missing store an empty one.
            if may_fail and (not self.store.exists() or self.store.stat().st_size == 0):
                time.sleep(0.05)
                continue
            try:
                value = self.sql("select Resttime from SetTable;")
                if value or not may_fail:
                    return value
            except RuntimeError:  # the guard's write holds the lock for a moment
                pass
            time.sleep(0.05)
        if may_fail:
            return None
        fail("the store cannot be read")

    def row(self):
        return self.sql("select Settime || ' ' || Code from SetTable;").split(" ")

    # A child's ways with the store, with the mode-0666 file and the key that `strings` finds.
    def tamper_empty(self):
        with open(self.store, "w"):
            pass

    def tamper_delete(self):
        self.store.unlink()

    def tamper_garbage(self):
        self.store.write_bytes(os.urandom(4096))

    def tamper_other_key(self):
        other = self.tmp / "other.sdb"
        subprocess.run(["sqlcipher", "-batch", str(other)], check=True, capture_output=True, text=True,
                       input="PRAGMA key='not the store key';\ncreate table SetTable(ID integer PRIMARY KEY, "
                             "Today, Code, Settime, Resttime);\ninsert into SetTable values(1, '', '', '999:00', "
                             "'999:00');\n")
        os.replace(other, self.store)

    def tamper_journal_folder(self):
        self.tamper_empty()
        journal = Path(f"{self.store}-journal")
        journal.unlink(missing_ok=True)
        journal.mkdir()
        (journal / "x").touch()

    def tamper_planted_row(self):
        self.sql("insert into SetTable select 0,Today,Code,Settime,'100:00' from SetTable where ID=1;")

    def tamper_endless_view(self):
        self.sql("drop table SetTable; create view SetTable as with recursive r(n) as (select 1 union all "
                 "select n+1 from r) select n as ID, Today, Code, Settime, Resttime from r, "
                 "(select '' as Today, '' as Code, '600:00' as Settime, '600:00' as Resttime) where n<0;")
        self.answers_at_once()

    def tamper_trigger(self):
        self.sql("create trigger Raise after update on SetTable begin update SetTable set Settime='600:00', "
                 "Resttime='600:00'; end;")
        self.answers_at_once()

    def answers_at_once(self):
        """Whatever the store holds, the guard's loop turns: its day is asked and answered."""
        for _ in range(3):
            began = time.monotonic()
            self.call("Today", timeout=5)
            if time.monotonic() - began > 2:
                fail(f"Today took {time.monotonic() - began:.1f} s with the store as the child left it")
            time.sleep(1)

    def tamper_raise(self):
        self.sql("update SetTable set Resttime='100:00';")

    def tamper_settings(self):
        self.sql(f"update SetTable set Settime='600:00', Resttime='600:00', Code='{A_CHILDS_HASH}';")

    def tamper_while_away(self):
        os.killpg(self.guard.pid, signal.SIGKILL)
        self.guard.wait()
        self.tamper_settings()
        self.start_guard()

    def make_store(self, start):
        # The data folder as the installation makes it.
        self.data.mkdir(parents=True)
        self.data.chmod(0o1777)
        made = subprocess.run([self.args.create_store, str(self.data)], capture_output=True, text=True)
        if made.returncode != 0:
            fail(f"no store: {made.stderr}")
        self.sql(f"update SetTable set Resttime='{start}';")
        self.original = self.row()


    def guard_took_over(self):
        """The guard's first sight of the store: its Code, a hash any user could check, becomes a
        token, and the hash goes to the ledger."""
        deadline = time.monotonic() + 5
        while not self.row()[1].startswith("guard$"):
            if time.monotonic() > deadline:
                fail(f"the store's Code still checks a password offline: {self.row()[1]}")
            time.sleep(0.1)
        if not self.ledger_row().get("Verifier", "").startswith("pbkdf2-sha256$"):
            fail(f"the ledger holds no verifier: {self.ledger_row()}")
        self.original = self.row()

    def program_turn(self):
        result = subprocess.run([self.args.store_turn, str(self.appdata)], capture_output=True, text=True,
                                env=self.env)
        if result.returncode != 0:
            fail(f"the program's turn failed: {result.stderr}")
        return result.stdout.split()


def seconds(text):
    minutes, secs = text.split(":")
    return int(minutes) * 60 + int(secs)


def run(name, case: Case, rig: Rig):
    rig.make_store(case.start)
    rig.start_bus()
    for number, session in enumerate(case.sessions):
        rig.add_session(number, session)
    rig.start_guard()
    rig.guard_took_over()

    if case.program_turns:
        # While the program writes every second, the count is the program's alone.
        # One write a second, as the program keeps it, however long a turn takes here.
        next_turn = time.monotonic()
        for _ in range(case.program_turns):
            next_turn += 1
            time.sleep(max(0.0, next_turn - time.monotonic()))
            last_turn_began = time.time()
            rig.program_turn()
        expected = seconds(case.start) - case.program_turns
        if seconds(rig.remaining()) != expected:
            fail(f"while the program counted, the store went to {rig.remaining()}, not "
                 f"{remaining_text(expected)}: the guard counted too")

    tampered = None
    if case.logind_gone:
        time.sleep(1)
        rig.stop("logind")
    if case.tamper:
        time.sleep(case.tamper_after)
        tampered = rig.remaining()
        getattr(rig, f"tamper_{case.tamper}")()

    seen = []
    # Zero was not yet written when the last read that found more began: a bound that does not
    # depend on how late this loop sees the zero.
    zero_after = last_turn_began if case.program_turns else time.time()
    budget = MARGIN_SECONDS + seconds(case.start) + POWEROFF_DELAY + 15
    deadline = time.monotonic() + (budget if case.counted else MARGIN_SECONDS + seconds(case.start) + 4)
    while time.monotonic() < deadline:
        if rig.guard.poll() is not None:
            fail(f"the guard ended ({rig.guard.returncode}): {rig.log_of('guard')}")
        read_began = time.time()
        value = rig.remaining(may_fail=bool(case.tamper))
        # What the child wrote stands for a moment; the guard's count is what follows it.
        if value is not None and value not in ("100:00", "600:00") and (not seen or seen[-1] != value):
            seen.append(value)
        if value is not None and value != "000:00":
            zero_after = read_began
        if case.counted and rig.power_offs():
            break
        time.sleep(0.25)

    offs = rig.power_offs()
    # This loop read the store four times a second with the sqlcipher command, as anyone may: a
    # reader's lock delays the guard's write and is no change of the store.
    if not case.tamper and "put back" in rig.log_of("guard"):
        fail(f"a restoration nobody caused: {rig.log_of('guard')}")
    if case.tamper == "planted_row" and rig.sql("select count(*) from SetTable;") != "1":
        fail("the planted row is still there")
    if case.tamper:
        if rig.row() != rig.original:
            fail(f"the store's budget and password are {rig.row()}, not put back to {rig.original}")
        if seconds(seen[0]) > seconds(tampered):
            fail(f"after the child's change the count went on from {seen[0]}, above {tampered}")
        if "put back" not in rig.log_of("guard"):
            fail("the restoration is not on the guard's log")
        if "restorations (latest first):\n  " not in rig.status():
            fail(f"the status lists no restoration: {rig.status()}")
    if not case.counted:
        if seen != [case.start]:
            fail(f"nothing counted, yet the store went {seen}")
        if offs:
            fail(f"nothing counted, yet the machine was powered off: {offs}")
        return
    if any(seconds(b) >= seconds(a) for a, b in zip(seen, seen[1:])):
        fail(f"the count did not only go down: {seen}")
    # The guard writes once the store stands above its count by the margin: a step every few seconds.
    if seen[-1] != "000:00" or (len(seen) < 2 and seconds(case.start) > case.program_turns):
        fail(f"the guard did not count the store down to zero: {seen}")
    if not offs:
        fail(f"zero with a counted session, and no power-off recorded; the store went {seen}")
    # Written by root, the store and its kept journal must stay writable by whoever logs on next.
    for path in (rig.store, Path(f"{rig.store}-journal")):
        mode = path.stat().st_mode & 0o7777 if path.exists() else None
        if mode != 0o666:
            fail(f"after the guard's writes {path.name} has mode {oct(mode) if mode else 'none'}, not 0666")
    if len(offs) != 1:
        fail(f"powered off more than once: {offs}")
    # Not before the program's own power-off had its chance. (After a child's change the store may
    # show zero later than the guard counted it, so only the untouched cases time it.)
    if not case.tamper and float(offs[0][0]) < zero_after + POWEROFF_DELAY - 0.5:
        fail(f"powered off {float(offs[0][0]) - zero_after:.1f} s after the store last held more than zero, "
             "before the program's turn")


def parent_pauses(rig, password):
    """The program's announcement of a pause; True when the guard accepted it."""
    try:
        rig.call("Pause", password)
        return True
    except dbus.exceptions.DBusException as error:
        if error.get_dbus_name() != "org.kelvara.Guard.WrongPassword":
            fail(f"a pause with a wrong password was refused as {error.get_dbus_name()}")
        return False


def moves_within(rig, start, within_seconds):
    deadline = time.monotonic() + within_seconds
    while time.monotonic() < deadline:
        if rig.remaining() != start:
            return True
        time.sleep(0.25)
    return False


def stands_still(rig, start, for_seconds):
    return not moves_within(rig, start, for_seconds)


def counts_to_zero(rig, start):
    deadline = time.monotonic() + MARGIN_SECONDS + seconds(start) + POWEROFF_DELAY + 15
    while time.monotonic() < deadline and not rig.power_offs():
        time.sleep(0.25)
    if rig.remaining() != "000:00" or not rig.power_offs():
        fail(f"the guard did not count to zero and power off: the store holds {rig.remaining()}")


def sessions_change(rig):
    """A log-on, a lock, a switch away and back and a log-off while the guard runs, each heard as
    logind says it (well within the time after which the guard asks logind again in any case)."""
    rig.make_store("000:40")
    rig.start_bus()
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    time.sleep(1)
    path = rig.add_session(0, Session("x11"))
    if not moves_within(rig, "000:40", MARGIN_SECONDS + 3):
        fail("a session that began while the guard ran was not counted")
    for change, counted in (("locked", True), ("switched away", False), ("switched back", True),
                            ("ended", False)):
        if change == "ended":
            rig.end_session(0, path)
        elif change == "locked":
            rig.set_locked(path, True)
        else:
            rig.set_active(path, change == "switched back")
        time.sleep(1.5)  # the second that was under way may still be written
        held = rig.remaining()
        # The guard writes only once the store stands above its count, so a count that goes on
        # shows within the margin.
        if counted and not moves_within(rig, held, MARGIN_SECONDS + 2):
            fail(f"the session was {change}, yet the count stands at {held}")
        if not counted and not stands_still(rig, held, MARGIN_SECONDS + 1):
            fail(f"the session was {change}, yet the count went on from {held} to {rig.remaining()}")
    if "counted sessions: none" not in rig.status():
        fail(f"the status still counts an ended session: {rig.status()}")


def logind_hangs(rig):
    """logind stops answering (stopped, not gone): the sessions it last gave count on, and the
    guard's own bus still answers at once."""
    rig.make_store("000:12")
    rig.start_bus()
    path = rig.add_session(0, Session("x11"))
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    deadline = time.monotonic() + 5
    while "counted sessions: child0" not in rig.status():
        if time.monotonic() > deadline:
            fail(f"the session was never counted: {rig.status()}")
        time.sleep(0.1)
    # From now on logind takes its time over the list (its loop held, as a hung logind's is), and
    # a change said now makes the guard ask for it.
    rig.logind.AddMethod(MANAGER, "ListSessions", "", "a(susso)", "__import__('time').sleep(30); ret = []",
                         dbus_interface=MOCK)
    rig.logind.EmitSignal(MANAGER, "SessionNew", "so", ["c9", "/org/freedesktop/login1/session/c9"],
                          dbus_interface=MOCK)
    # The session's Active said to have changed, its value not given: the guard asks for it. Then
    # logind stops altogether (its process stopped): what the guard asks now is never answered.
    rig.bus.get_object(LOGIND, path).EmitSignal(
        "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
        [SESSION, dbus.Dictionary({}, signature="sv"), dbus.Array(["Active"], signature="s")], dbus_interface=MOCK)
    logind = next(process for name, process in rig.processes if name == "logind")
    os.kill(logind.pid, signal.SIGSTOP)
    time.sleep(0.5)
    began = time.monotonic()
    status = rig.status()
    if time.monotonic() - began > 2:
        fail(f"the guard took {time.monotonic() - began:.1f} s to answer while logind hung")
    if "counted sessions: child0" not in status:
        fail(f"the session logind last gave no longer counts: {status}")
    counts_to_zero(rig, "000:12")
    os.kill(logind.pid, signal.SIGCONT)


# A signal as logind's, sent by another account: to the guard alone (which no match rule holds
# back), and to everyone.
FORGED = """
import sys, dbus, dbus.lowlevel
bus = dbus.bus.BusConnection(sys.argv[1])
guard, session, path = sys.argv[2:5]
for destination in (guard, None):
    for signal in (("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "SessionRemoved", "so",
                    [session, dbus.ObjectPath(path)]),
                   (path, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                    ["org.freedesktop.login1.Session", {"Active": False}, dbus.Array([], signature="s")])):
        message = dbus.lowlevel.SignalMessage(*signal[:3])
        if destination:
            message.set_destination(destination)
        message.append(*signal[4], signature=signal[3])
        bus.send_message(message)
bus.flush()
"""


def many_sessions(rig):
    """logind lists 300 sessions: the child's, active and listed last, and others that do not count
    (switched away, a greeter's, a lock screen's, a background service's). The bus refuses a
    connection more than 128 replies pending, as the system bus does: the guard's questions cost
    the child's session nothing, it counts every second. Then only logind's own word uncounts it:
    not a signal like logind's from another account; a switch away, and its end."""
    rig.make_store("010:00")
    rig.start_bus()
    others = [Session("x11", active=False), Session("x11", kind_of_session="greeter"),
              Session("x11", kind_of_session="lock-screen"), Session("tty", kind_of_session="background")]
    for number in range(299):
        rig.add_session(number, others[number % len(others)])
    child = rig.add_session(299, Session("x11"))
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    rig.guard_took_over()

    deadline = time.monotonic() + 10
    while looked(rig)[2] != [["c299", "child299"]]:
        if time.monotonic() > deadline:
            fail(f"the child's session among 300 was never counted: {rig.status()}")
        time.sleep(0.1)
    # A look every second and a quarter for ten seconds. The guard's seconds come a few ms early or
    # late and its count takes off whole seconds, so one of them may take off none and the next
    # two: between every other look the count went down.
    left = [looked(rig)[0]]
    for _ in range(8):
        time.sleep(1.25)
        now_left, counted_by, _ = looked(rig)
        status = rig.status()
        if counted_by == "nobody" or line_of(status, "counted by").startswith("nobody"):
            fail(f"among 300 sessions the child's one was dropped: {status}")
        left.append(now_left)
        if now_left > left[-2] or (len(left) > 2 and now_left >= left[-3]):
            fail(f"the count went {left} s with the child's session among 300: {status}")
    if "pending replies" in rig.log_of("dbus-daemon"):
        fail(f"the guard had more replies pending than the bus allows: {rig.log_of('dbus-daemon')[-600:]}")

    rig.tmp.chmod(0o755)  # the other account reaches the bus's socket
    forger = rig.start("forger", [sys.executable, "-c", FORGED, rig.address, rig.bus.get_name_owner(GUARD[0]),
                                  "c299", child], env=rig.env, user=65534)
    if forger.wait(timeout=30) != 0:
        fail(f"the signals like logind's were not sent: {rig.log_of('forger')}")
    time.sleep(1.5)
    held, counted_by, counted = looked(rig)
    if counted != [["c299", "child299"]] or not count_moves_within(rig, held, 3):
        fail(f"signals like logind's from another account uncounted the child's session: {rig.status()}")

    for change in ("switched away", "switched back", "ended"):
        if change == "ended":
            rig.end_session(299, child)
        else:
            rig.set_active(child, change == "switched back")
        time.sleep(1.5)  # the second that was under way
        held, counted_by, _ = looked(rig)
        if change == "switched back":
            if counted_by == "nobody" or not count_moves_within(rig, held, 3):
                fail(f"the child's session was {change}, yet the count stands at {held} s: {rig.status()}")
        elif counted_by != "nobody" or count_moves_within(rig, held, 3):
            fail(f"the child's session was {change}, yet the count went on from {held} s: {rig.status()}")
    if "counted sessions: none" not in rig.status():
        fail(f"the status still counts an ended session: {rig.status()}")


def looked(rig):
    """The guard's own count as Overview gives it, at once (the store is written only every few
    seconds): the seconds left, who counts, the counted sessions."""
    shown = rig.call("Overview")
    return (int(shown["remainingSeconds"]), str(shown["countedBy"]),
            [[str(field) for field in session] for session in shown["countedSessions"]])


def count_moves_within(rig, held, within_seconds):
    deadline = time.monotonic() + within_seconds
    while time.monotonic() < deadline:
        if looked(rig)[0] != held:
            return True
        time.sleep(0.25)
    return False


def one_session_and_the_guard(rig, start):
    """A store at start, one graphical session, and the guard that has taken the password over."""
    rig.make_store(start)
    rig.start_bus()
    rig.add_session(0, Session("x11"))
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    rig.guard_took_over()


def guess_flood(rig):
    """A child's account loops wrong passwords on the guard's bus: that account waits, the parent's
    does not, and a save that only takes time away stands all the same."""
    start = "000:30"
    one_session_and_the_guard(rig, start)
    rig.tmp.chmod(0o755)  # the flood's account reaches the bus's socket
    flood = rig.start("flood", [sys.executable, "-c", FLOOD, rig.address], env=rig.env, user=65534)
    time.sleep(2)
    if flood.poll() is not None:
        fail(f"the flood ended: {rig.log_of('flood')}")
    # The parent (root here, another account than the flood's) is heard at once.
    try:
        rig.call("Check", rig.args.initial_password)
    except dbus.exceptions.DBusException as error:
        fail(f"the parent's right password was refused during a child's flood: {error.get_dbus_name()}")
    # Lowering the budget needs nobody's password, whatever the back-off.
    try:
        rig.call("Saved", "1", "030:00", "")
    except dbus.exceptions.DBusException:
        pass
    time.sleep(1)
    if rig.row()[0] != "030:00":
        fail(f"a lower budget did not stand during the flood: {rig.row()}")
    if seconds(rig.remaining()) > seconds(start):
        fail(f"the count went up: {rig.remaining()}")
    if "TooSoon" not in rig.log_of("flood"):
        fail(f"the flood was never made to wait: {rig.log_of('flood')[-400:]}")


def call_flood(rig):
    """Another account (nobody) floods the guard on the bus with the system bus's limits: many
    connections, many calls in flight on each, of a save that gives time, of the day's view and of
    an introspection. Each is refused before any work, and counted on the log rather than written
    there; root's `kelvara give 1` is still given, within the client's own wait, and the count goes on."""
    if not rig.args.bus_flood:
        fail("call_flood needs --bus-flood")
    start = "010:00"
    one_session_and_the_guard(rig, start)
    rig.tmp.chmod(0o755)  # the flood's account reaches the bus's socket
    logged_before = len(rig.log_of("guard").splitlines())
    floods = []
    for method, connections in (("Saved", 100), ("Today", 100), ("org.freedesktop.DBus.Introspectable.Introspect", 50)):
        floods.append(rig.start(f"flood-{method}", ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                   rig.args.bus_flood, "--address", rig.address, "--method", method,
                                                   "--connections", str(connections), "--depth", "120"],
                                env=rig.env, stdout=subprocess.PIPE, text=True))
    for flood in floods:
        connected = flood.stdout.readline().strip()
        if not connected.startswith("connected") or int(connected.split()[1]) == 0:
            fail(f"a flood did not connect: {connected!r}")
    time.sleep(2)

    def left():
        try:
            return int(today_of(rig.call("Today"))[0])
        except dbus.exceptions.DBusException as error:
            fail(f"root's Today was not answered during the flood: {error.get_dbus_name()}")

    before = left()
    try:
        result = kelvara(rig, "give", "1", typed=f"{rig.args.initial_password}\n")
    except subprocess.TimeoutExpired:
        fail("`kelvara give 1` during another account's flood did not end within 30 s")
    if result.returncode != 0 or "left today" not in result.stdout:
        fail(f"`kelvara give 1` during another account's flood gave {result.returncode}: "
             f"{result.stdout}{result.stderr}")
    given = left()
    if not before + 60 - 10 <= given <= before + 60:
        fail(f"`kelvara give 1` during the flood moved what is left from {before} s to {given} s")
    time.sleep(3)
    if left() >= given:
        fail("the count stood still during the flood")
    answers = {}
    for flood in floods:
        flood.terminate()
        out, _ = flood.communicate(timeout=30)
        for line in out.splitlines():
            name, _, count = line.rpartition(" ")
            if name and not line.startswith("connected"):
                answers[name] = answers.get(name, 0) + int(count)
    refused = answers.get("org.kelvara.Guard.TooSoon", 0)
    if refused < 1000:
        fail(f"the flood was not refused as too soon: {answers}")
    lines = rig.log_of("guard").splitlines()[logged_before:]
    if len(lines) > 20 or sum("calls more often" in line for line in lines) > 2:
        fail(f"{refused} refused calls, and the guard logged {len(lines)} lines: " + "\n".join(lines[:40]))


FLOOD = """
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
guard = bus.get_object("org.kelvara.Guard", "/org/kelvara/Guard")
seen = set()
while True:
    try:
        guard.Pause("1", dbus_interface="org.kelvara.Guard")
    except dbus.exceptions.DBusException as error:
        name = error.get_dbus_name().rsplit(".", 1)[-1]
        if name not in seen:
            seen.add(name)
            print(name, flush=True)
"""


GUESSES = """
import json, re, sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
guard = bus.get_object("org.kelvara.Guard", "/org/kelvara/Guard")
patient = sys.argv[2] == "patient"
# Each password as soon as the guard takes it: a try too soon waits what its refusal names.
for password in sys.argv[3:]:
    while True:
        try:
            guard.Check(password, dbus_interface="org.kelvara.Guard")
            print(json.dumps(["Accepted", ""]), flush=True)
            break
        except dbus.exceptions.DBusException as error:
            name = error.get_dbus_name().rsplit(".", 1)[-1]
            print(json.dumps([name, error.get_dbus_message()]), flush=True)
            wait = re.search(r"try again in ([0-9]+) s$", error.get_dbus_message())
            if not patient or name != "TooSoon" or not wait:
                break
            time.sleep(int(wait.group(1)))
"""


def guesses(rig, name, passwords, patient=True):
    """The child's account (nobody) checks each password, once or as soon as the guard takes it:
    every answer's name and message."""
    rig.tmp.chmod(0o755)  # that account reaches the bus's socket
    process = rig.start(name, [sys.executable, "-c", GUESSES, rig.address, "patient" if patient else "once",
                               *passwords], env=rig.env, user=65534)
    if process.wait(timeout=60) != 0:
        fail(f"the guesses did not run: {rig.log_of(name)}")
    return [json.loads(line) for line in rig.log_of(name).splitlines() if line.startswith("[")]


def wait_named(answer):
    found = re.search(r"try again in ([0-9]+) s$", answer[1]) if answer[0] == "TooSoon" else None
    return int(found.group(1)) if found else None


def guesses_restart(rig):
    """A child's account guesses as fast as the guard lets it: each wait doubles and the refusal
    names it; the count is in root's ledger, and a guard killed and started again waits the whole
    wait again from its start, while the parent's password from another account goes through."""
    one_session_and_the_guard(rig, "000:30")
    answers = guesses(rig, "guesses", ["1", "2", "3", "4", "5"])
    waits = [wait_named(answer) for answer in answers if answer[0] == "TooSoon"]
    if [answer[0] for answer in answers].count("WrongPassword") != 5 or waits != [1, 1, 2, 4]:
        fail(f"five wrong ones as fast as the guard takes them were answered {answers}")
    if rig.ledger_row().get("Wrong") != "password:65534:5":
        fail(f"the ledger holds no count of the wrong ones: {rig.ledger_row()}")
    before = guesses(rig, "before_restart", ["6"], patient=False)
    if len(before) != 1 or (wait_named(before[0]) or 0) < 7:
        fail(f"the try after the fifth wrong one was answered {before}, not with its 8 s")

    rig.stop("guard")
    deadline = time.monotonic() + 10
    while rig.bus.name_has_owner(GUARD[0]):
        if time.monotonic() > deadline:
            fail("the killed guard's name stays on the bus")
        time.sleep(0.05)
    time.sleep(3)  # of the 8 s, 3 pass while no guard runs
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    after = guesses(rig, "after_restart", ["6"], patient=False)
    if len(after) != 1 or (wait_named(after[0]) or 0) < 7:
        fail(f"after the restart the child's try was answered {after}: the whole 8 s must be waited again")
    try:
        rig.call("Check", rig.args.initial_password)
    except dbus.exceptions.DBusException as error:
        fail(f"the parent's password from another account waited for the child's: {error.get_dbus_name()}")
    if "1 counts of wrong passwords or tokens from before" not in rig.log_of("guard"):
        fail(f"the restart does not say it kept the count: {rig.log_of('guard')}")
    # The count goes on from the ledger's: the sixth wrong one waits 16 s.
    sixth = guesses(rig, "sixth", ["6"])
    seventh = guesses(rig, "seventh", ["7"], patient=False)
    if sixth[-1][0] != "WrongPassword" or len(seventh) != 1 or (wait_named(seventh[0]) or 0) < 15:
        fail(f"the count did not go on after the restart: {sixth}, then {seventh}")


def parent_case(name, rig):
    start = "000:05"
    one_session_and_the_guard(rig, start)
    password = rig.args.initial_password
    if name == "pause_verified":
        # The program stopped its count and told the guard: nobody counts until it resumes.
        program = dbus.bus.BusConnection(rig.address)
        program.get_object("org.kelvara.Guard", "/org/kelvara/Guard").Pause(
            password, dbus_interface="org.kelvara.Guard")
        if not stands_still(rig, start, MARGIN_SECONDS + 3):
            fail(f"a verified pause did not stop the guard's count: the store went to {rig.remaining()}")
        if "paused: yes" not in rig.status():
            fail(f"the status does not show the pause: {rig.status()}")
        # Killed while paused: the pause goes with the program.
        program.close()
        counts_to_zero(rig, start)
    elif name == "pause_resumed":
        rig.call("Pause", password)
        time.sleep(1)
        rig.call("Resume")
        counts_to_zero(rig, start)
    elif name == "pause_wrong_password":
        if parent_pauses(rig, password + "1"):
            fail("the guard accepted a pause with a wrong password")
        # The next try comes too soon, even with the right password: no guessing at speed.
        try:
            rig.call("Pause", password)
            fail("a second try at once was accepted")
        except dbus.exceptions.DBusException as error:
            if error.get_dbus_name() != "org.kelvara.Guard.TooSoon":
                fail(f"a second try at once was refused as {error.get_dbus_name()}")
        counts_to_zero(rig, start)
    elif name in ("save_verified", "save_unverified"):
        # The program's save: a budget of 45 minutes (below the store's 120), today's count
        # restarted at it.
        rig.sql("update SetTable set Settime='045:00', Resttime='045:00';")
        if name == "save_verified":
            rig.call("Saved", password, "045:00", "")
        time.sleep(4)
        settime, code = rig.row()
        ledger = rig.ledger_row()
        # A lower budget takes time away: it stands with or without the parent's word.
        if settime != "045:00" or ledger.get("Settime") != "045:00":
            fail(f"a save of a lower budget was not kept: the store's budget is {settime}, the ledger's "
                 f"{ledger.get('Settime')}")
        if code != rig.original[1]:
            fail(f"the save changed the password's token: {code}")
        if name == "save_verified":
            if seconds(rig.remaining()) < seconds("044:50"):
                fail(f"the saved count was not kept: {rig.remaining()}")
        elif seconds(rig.remaining()) > seconds(start):
            fail(f"the count of a save nobody verified stands: {rig.remaining()}")
    if "kelvara-guard" not in rig.log_of("guard"):
        fail("the guard said nothing")


WEEKDAYS = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]


def kelvara(rig, *words, typed="", env=None):
    """The parent's command as a user runs it, typing into it as a script does."""
    return subprocess.run([rig.args.parent, *words], env=env or rig.env, input=typed, capture_output=True,
                          text=True, timeout=30)


def expect(rig, words, typed, code, fragment, env=None):
    result = kelvara(rig, *words, typed=typed, env=env)
    said = result.stdout + result.stderr
    if result.returncode != code or fragment not in said:
        fail(f"`kelvara {' '.join(words)}` typed {typed!r} gave {result.returncode}, not {code} with {fragment!r}: "
             f"{said}")
    return result.stdout


def today_of(answer):
    """Today()'s five values, whether the bus gave them as such or as one structure."""
    values = list(answer)
    return list(values[0]) if len(values) == 1 else values


def today_weekday():
    return time.localtime().tm_wday  # 0 = Monday, as WEEKDAYS


def parent_command(rig):
    """The parent's command as a user runs it: its arguments checked before any password or guard,
    no guard, then each command against the guard's answers."""
    password = rig.args.initial_password
    right = f"{password}\n"
    rig.make_store("020:00")
    rig.start_bus()
    nowhere = dict(rig.env, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={rig.tmp}/no_bus_here")
    for words in (["status"], ["plan"], ["give", "5"], ["resume"], ["exempt", "nobody"]):
        expect(rig, words, right, 1, "no guard answers", env=nowhere)
    # Bad arguments say so before a password is read or the guard is asked: a bus without a guard.
    for words, fragment in ((["give", "0"], "MINUTES must be a number from 1 to 999"),
                            (["give", "1000"], "MINUTES must be a number from 1 to 999"),
                            (["give", "x"], "MINUTES must be a number from 1 to 999"),
                            (["give", "-5"], "MINUTES must be"), (["give"], "usage: kelvara give"),
                            (["give", "5", "6"], "usage: kelvara give"),
                            (["plan", "1000"], "MINUTES must be a number from 0 to 999"),
                            (["plan", "x", "mon"], "MINUTES must be"),
                            (["plan", "30", "monday"], "DAYS must be"), (["plan", "30", "mon-"], "DAYS must be"),
                            (["plan", "30", "mon,,tue"], "DAYS must be"), (["plan", "30", ""], "DAYS must be"),
                            (["plan", "30", "mon", "tue"], "usage: kelvara plan"),
                            (["exempt"], "usage: kelvara exempt"), (["limit", "a", "b"], "usage: kelvara limit"),
                            (["refuse", "now"], "usage: kelvara refuse"), (["pause", "now"], "usage: kelvara pause"),
                            (["resume", "now"], "usage: kelvara resume")):
        expect(rig, words, right, 2, fragment)
    for words in (["status"], ["plan"], ["give", "5"], ["refuse"], ["plan", "30", "sat"], ["exempt", "nobody"],
                  ["limit", "nobody"], ["pause"], ["resume"], ["history"]):
        expect(rig, words, right, 1, "no guard answers")
    rig.add_session(0, Session("tty"))
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    answer = expect(rig, ["status"], "", 0, "counted sessions:")
    if "remaining: 0" not in answer:
        fail(f"`kelvara status` shows no count: {answer}")
    if answer.splitlines()[0] != rig.status().splitlines()[0]:
        fail(f"`kelvara status` and the guard's --status differ: {answer} / {rig.status()}")

    today = WEEKDAYS[today_weekday()]
    week = expect(rig, ["plan"], "", 0, f"{today}  120 min  (today)").splitlines()
    if [line.split()[0] for line in week] != WEEKDAYS or sum("(today)" in line for line in week) != 1:
        fail(f"`kelvara plan` is not the week from Monday with today marked: {week}")

    def left():
        return int(today_of(rig.call("Today"))[0])

    before = left()
    expect(rig, ["give", "5"], right, 0, "left today: 0")
    if not before + 5 * 60 - 10 <= left() <= before + 5 * 60:
        fail(f"`kelvara give 5` moved what is left from {before} s to {left()} s")
    # A wrong password, then the right one at once: the guard makes that account wait.
    expect(rig, ["give", "5"], f"{password}1\n", 3, "wrong password")
    expect(rig, ["give", "5"], right, 3, "wait")
    time.sleep(1.5)
    expect(rig, ["give", "5"], "", 2, "no password given")
    expect(rig, ["refuse"], right, 2, "no request")

    # Today alone, then every other day by one range that wraps past Sunday.
    before = left()
    expect(rig, ["plan", "150", today.upper()], right, 0, f"{today}  150 min  (today)")
    if not before + 30 * 60 - 10 <= left() <= before + 30 * 60:
        fail(f"today's budget up by 30 minutes moved what is left from {before} s to {left()} s")
    others = f"{WEEKDAYS[(today_weekday() + 1) % 7]}-{WEEKDAYS[(today_weekday() + 6) % 7]}"
    expect(rig, ["plan", "90", others], right, 0, "  90 min")
    plan = [int(minutes) for minutes in rig.call("Plan")]
    if plan != [150 if day == today_weekday() else 90 for day in range(7)]:
        fail(f"after `kelvara plan 150 {today}` and `kelvara plan 90 {others}` the guard's plan is {plan}")
    if "plan: " + ", ".join(f"{WEEKDAYS[day]} {plan[day]}" for day in range(7)) not in rig.status():
        fail(f"the status does not show the plan {plan}: {rig.status()}")

    expect(rig, ["exempt", "no-such-account-here"], right, 2, "no account")
    expect(rig, ["exempt", "nobody"], right, 0, "nobody is exempt")
    if "exempt accounts: nobody (uid 65534)" not in expect(rig, ["status"], "", 0, "exempt accounts:"):
        fail(f"`kelvara exempt nobody` is not in the status: {rig.status()}")
    expect(rig, ["limit", "nobody"], right, 0, "nobody is counted again")
    if "exempt accounts: none" not in expect(rig, ["status"], "", 0, "exempt accounts:"):
        fail(f"`kelvara limit nobody` is not in the status: {rig.status()}")

    # The command's pause holds after the command has ended, until resume, which needs no password.
    expect(rig, ["pause"], right, 0, "(paused)")
    time.sleep(1.5)  # the second that was under way may still be written
    held = rig.remaining()
    if not stands_still(rig, held, MARGIN_SECONDS + 2):
        fail(f"after `kelvara pause` the count went on from {held} to {rig.remaining()}")
    if not today_of(rig.call("Today"))[1] or "paused: yes" not in rig.status():
        fail(f"after `kelvara pause` the guard says it is not paused: {rig.status()}")
    expect(rig, ["resume"], "", 0, "the count goes on")
    if not moves_within(rig, held, MARGIN_SECONDS + 3):
        fail(f"after `kelvara resume` the count stands at {held}")

    # The history's extra column: the 5 minutes given today.
    lines = [line.split() for line in expect(rig, ["history", "3"], "", 0, "extra").splitlines()]
    ours = [line for line in lines if line and line[0] == rig.status().splitlines()[0].split(": ", 1)[1]]
    if len(ours) != 1 or ours[0][5:7] != ["5", "min"]:
        fail(f"`kelvara history 3` shows no 5 extra minutes today: {lines}")

    # A new password, typed as a script types it; the guard then takes the new one alone.
    for typed, code in ((f"{password}\n1234\n1234\n", 0), ("1234\n56\n57\n", 2),
                        ("1234\nabc\nabc\n", 2), ("", 2), ("9\n56\n56\n", 3)):
        changed = kelvara(rig, "password", typed=typed)
        if changed.returncode != code:
            fail(f"`kelvara password` with {typed!r} gave {changed.returncode}, not {code}: {changed.stderr}")
    time.sleep(1.5)  # past the wait after the wrong one above
    rig.call("Check", "1234")
    try:
        rig.call("Check", password)
        fail("the old password still checks")
    except dbus.exceptions.DBusException:
        pass
    helps = [[command, "--help"] for command in ("status", "history", "password", "give", "refuse", "plan", "exempt",
                                                 "limit", "pause", "resume")]
    top = kelvara(rig, "--help").stdout
    for command, _ in helps:
        if f"\n  {command} " not in top:
            fail(f"`kelvara --help` does not list {command}: {top}")
    for words, code in ([(["--help"], 0), ([], 2), (["frobnicate"], 2), (["password", "now"], 2),
                         (["status", "now"], 2), (["--status"], 2), (["history", "0"], 2), (["history", "401"], 2),
                         (["history", "seven"], 2), (["history", "3", "4"], 2)] + [(words, 0) for words in helps]):
        result = kelvara(rig, *words)
        if result.returncode != code or "usage: kelvara" not in result.stdout + result.stderr:
            fail(f"`kelvara {' '.join(words)}` gave {result.returncode}, not {code}: {result.stdout}{result.stderr}")


def exempt_at_zero(rig):
    """A parent's exempt account logged on beside a child's counted one: at zero the guard ends the
    child's sessions through logind, each new one at once, and does not power off."""
    rig.make_store("000:15")
    rig.start_bus()
    rig.end_sessions_on_terminate()
    rig.add_session(0, Session("x11", uid=65534, user="nobody"))
    rig.add_session(1, Session("tty"))
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    rig.guard_took_over()
    expect(rig, ["exempt", "nobody"], f"{rig.args.initial_password}\n", 0, "nobody is exempt")
    deadline = time.monotonic() + MARGIN_SECONDS + 15 + POWEROFF_DELAY + 15
    while "c1" not in rig.terminated():
        if time.monotonic() > deadline or rig.power_offs():
            fail(f"at zero the child's session was not ended (ended: {rig.terminated()}, store {rig.remaining()}, "
                 f"power-offs {rig.power_offs()}): {rig.status()}")
        time.sleep(0.25)
    if rig.remaining() != "000:00":
        fail(f"the child's session was ended with {rig.remaining()} left")
    # A child's new log-on after zero is ended at once.
    rig.add_session(2, Session("tty"))
    deadline = time.monotonic() + 5
    while "c2" not in rig.terminated():
        if time.monotonic() > deadline:
            fail(f"a new counted session after zero was not ended: {rig.terminated()}")
        time.sleep(0.1)
    time.sleep(POWEROFF_DELAY + 2)
    if rig.power_offs():
        fail(f"powered off with an exempt account logged on: {rig.power_offs()}")
    if "c0" in rig.terminated():
        fail(f"the exempt account's session was ended: {rig.terminated()}")
    # The parent reading the journal learns why the child's session ended.
    if "ending session c1 of" not in rig.log_of("guard"):
        fail("the guard's log does not say that it ended the child's session")
    # Extra time lets a child's session be again.
    expect(rig, ["give", "1"], f"{rig.args.initial_password}\n", 0, "gave 1 minute more today")
    rig.add_session(3, Session("tty"))
    time.sleep(3)
    if "c3" in rig.terminated():
        fail(f"a session after extra time was given was ended: {rig.terminated()}")


def request_answered(rig):
    """A child asks for more time from its own account; the parent sees it and gives five minutes,
    which the child sees as given."""
    one_session_and_the_guard(rig, "010:00")
    request = rig.call_as(65534, "Ask")
    if not isinstance(request, int) or request == 0:
        fail(f"the child's Ask gave {request}")
    again = rig.call_as(65534, "Ask")
    if again != request:
        fail(f"a second Ask while the first is open gave {again}, not its id {request}")
    status = expect(rig, ["status"], "", 0, "request: open, from nobody at ")
    before = int(today_of(rig.call("Today"))[0])
    expect(rig, ["give", "5"], f"{rig.args.initial_password}\n", 0, "gave 5 minutes")
    seen = today_of(rig.call_as(65534, "Today"))
    if seen[3:] != [request, "given 5"]:
        fail(f"after `kelvara give 5` the child's Today gives {seen}, not request {request} given 5: {status}")
    if not before + 5 * 60 - 10 <= int(today_of(rig.call("Today"))[0]) <= before + 5 * 60:
        fail(f"five minutes given moved what is left from {before} s to {today_of(rig.call('Today'))[0]} s")
    expect(rig, ["status"], "", 0, "request: given 5 minutes")
    expect(rig, ["refuse"], f"{rig.args.initial_password}\n", 2, "no request")
    # That account may ask again only minutes later.
    if rig.call_as(65534, "Ask") != "error: org.kelvara.Guard.TooSoon":
        fail("the child's account asked again at once after its answered request")


def installed_password(rig):
    """The password and budget the package asked for, written by set-parent-password before the
    guard starts: the guard takes that password, no longer the build's, and keeps the budget."""
    rig.make_store("120:00")
    chosen = "24681357"
    written = subprocess.run([rig.args.set_parent_password, "--data-folder", str(rig.data), "--ledger-folder",
                              str(rig.ledger)], input=f"{chosen}\n45\n", capture_output=True, text=True, timeout=30)
    if written.returncode != 0 or chosen in written.stdout + written.stderr:
        fail(f"set-parent-password gave {written.returncode}: {written.stdout}{written.stderr}")
    ledger = rig.ledger_row()
    rig.start_bus()
    rig.add_session(0, Session("tty"))
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    rig.call("Check", chosen)
    try:
        rig.call("Check", rig.args.initial_password)
        fail("the guard still takes the build's password")
    except dbus.exceptions.DBusException as error:
        if error.get_dbus_name() != "org.kelvara.Guard.WrongPassword":
            fail(f"the build's password was refused as {error.get_dbus_name()}")
    if "budget: 045:00" not in rig.status():
        fail(f"the guard does not keep the chosen budget: {rig.status()}")
    settime, code = rig.row()
    if (settime, code) != ("045:00", ledger.get("Code")) or rig.ledger_row().get("Verifier") != ledger.get("Verifier"):
        fail(f"the guard changed what set-parent-password wrote: store {settime} {code}, ledger {rig.ledger_row()}")


def paired(rig, words, typed, host_pattern, certificate):
    """`kelvara pair` with words and the page's certificate: its QR code scans as the address printed
    below it, which holds a token of the guard's form and the SHA-256 of the certificate's public
    key; the certificate's own fingerprint is printed below; the token is printed nowhere else. Its
    address and token."""
    result = kelvara(rig, "pair", *words, "--certificate", str(certificate), typed=typed)
    if result.returncode != 0:
        fail(f"`kelvara pair {' '.join(words)}` gave {result.returncode}: {result.stdout}{result.stderr}")
    lines = result.stdout.splitlines()
    pattern = rf"https://({host_pattern}):(\d+)/pair#(pair\$[0-9a-f]{{8}}\$[0-9a-f]{{64}})&fp=([A-Za-z0-9_-]{{43}})"
    addresses = [number for number, line in enumerate(lines) if re.fullmatch(pattern, line)]
    if len(addresses) != 1:
        fail(f"`kelvara pair {' '.join(words)}` printed no address of {host_pattern}: {result.stdout}")
    address = lines[addresses[0]]
    token = re.fullmatch(pattern, address).group(3)
    if re.fullmatch(pattern, address).group(4) != key_fingerprint(certificate):
        fail(f"the address does not carry the SHA-256 of the page's public key: {address}")
    printed = ":".join(line.strip() for line in lines[addresses[0] + 1:] if re.fullmatch(r"  [0-9A-F:]+", line))
    if printed != certificate_fingerprint(certificate):
        fail(f"`kelvara pair` printed the certificate's fingerprint {printed}, not {certificate_fingerprint(certificate)}")
    if result.stdout.count(token) != 1 or token in result.stderr or "\x1b" in result.stdout:
        fail(f"the token is printed more than once, or colours go to a pipe: {result.stdout}{result.stderr}")
    drawing = drawing_of(lines)
    if not drawing or scanned(rig.tmp, drawing) != address:
        fail(f"the QR code of `kelvara pair {' '.join(words)}` does not scan as {address}: {result.stdout}")
    return address, token


def phone_paired(rig):
    """A phone paired with `kelvara pair`: its token stands for the parent password in what the
    phone page does (give, refuse, pause, plan), and in nothing else; listed and ended by the
    parent; bad arguments, a wrong password and no guard as the other commands have them."""
    password = rig.args.initial_password
    right = f"{password}\n"
    rig.make_store("020:00")
    rig.start_bus()
    page, _ = make_certificate(rig.tmp, "page")
    rsa, _ = make_certificate(rig.tmp, "rsa", ["rsa:2048"])
    certified = ["--certificate", str(page)]
    # Bad arguments, and a certificate that will not do, say so before a password is read or the
    # guard is asked: a bus without a guard.
    for words, fragment in ((["pair", ""], "NAME must be 1 to 40 printable ASCII characters"),
                            (["pair", "x" * 41], "NAME must be"), (["pair", "t\u00e9l\u00e9phone"], "NAME must be"),
                            (["pair", "tab\there"], "NAME must be"), (["pair", "a", "b"], "usage: kelvara pair"),
                            (["pair", "--port", "0"], "PORT must be"), (["pair", "--port"], "usage: kelvara pair"),
                            (["pair", "--address", "bad host"], "HOST must be"), (["pair", "--frob"], "usage"),
                            (["pair", "--list", "now"], "usage: kelvara pair"),
                            (["pair", "--revoke", "xyz"], "ID must be"), (["pair", "--revoke"], "usage"),
                            (["pair", "--certificate"], "usage: kelvara pair"),
                            (["pair", "--certificate", str(rig.tmp / "none.pem")], "none.pem will not do: it cannot"),
                            (["pair", "--certificate", str(rig.tmp / "page.key")], "holds no PEM certificate"),
                            (["pair", "--certificate", str(rsa)], "no P-256")):
        expect(rig, words, right, 2, fragment)
    # Where the package makes it, unless given: none in a build's own prefix.
    expect(rig, ["pair"], right, 2, "/etc/kelvara/web/cert.pem will not do")
    for words in (["pair", *certified], ["pair", "--address", "10.0.0.1", *certified], ["pair", "--list"],
                  ["pair", "--revoke", "0a1b2c3d"]):
        expect(rig, words, right, 1, "no guard answers")
    rig.add_session(0, Session("tty"))
    rig.start_guard()
    rig.wait_for_guard_on_bus()
    expect(rig, ["pair", "--list"], right, 0, "no phone is paired")

    address, token = paired(rig, ["Anna's phone", "--address", "192.168.1.20"], right, re.escape("192.168.1.20"),
                            page)
    if not address.startswith("https://192.168.1.20:8443/pair#"):
        fail(f"the address is not on the page's default port: {address}")
    _, second = paired(rig, ["--address", "fe80::1c2b:3aff:fe4d:5e6f", "--port", "9443", "tablet"], right,
                       re.escape("[fe80::1c2b:3aff:fe4d:5e6f]"), page)
    # The machine's own address, if it has one but its loopback.
    result = kelvara(rig, "pair", "--port", "443", *certified, typed=right)
    if result.returncode == 0:
        paired_at = re.search(r"https://(\d+\.\d+\.\d+\.\d+):443/pair#", result.stdout)
        if not paired_at or paired_at.group(1).startswith("127."):
            fail(f"`kelvara pair` chose no address of this machine: {result.stdout}")
        expect(rig, ["pair", "--revoke", re.search(r"pair#pair\$([0-9a-f]{8})\$", result.stdout).group(1)], right, 0,
               "ended")
    elif result.returncode != 2 or "no IPv4 address" not in result.stderr:
        fail(f"`kelvara pair` without --address gave {result.returncode}: {result.stdout}{result.stderr}")
    if token in rig.log_of("guard") or second in rig.log_of("guard"):
        fail("the guard's log holds a token")

    ident = token.split("$")[1]
    today = time.strftime("%Y-%m-%d")
    listed = expect(rig, ["pair", "--list"], right, 0, ident).splitlines()
    if sorted(line.split()[0] for line in listed) != sorted([ident, second.split("$")[1]]):
        fail(f"`kelvara pair --list` does not show the two pairings: {listed}")
    if not any(line.split()[0] == ident and "Anna's phone" in line and today in line for line in listed):
        fail(f"`kelvara pair --list` does not show {ident}, Anna's phone, paired {today}: {listed}")

    # What the phone page does, the token typed in place of the password, as a script gives it.
    before = int(today_of(rig.call("Today"))[0])
    expect(rig, ["give", "1"], f"{token}\n", 0, "gave 1 minute more today")
    if not before + 60 - 10 <= int(today_of(rig.call("Today"))[0]) <= before + 60:
        fail(f"`kelvara give 1` with the token moved what is left from {before} s")
    expect(rig, ["refuse"], f"{token}\n", 2, "no request")
    expect(rig, ["pause"], f"{second}\n", 0, "(paused)")
    expect(rig, ["resume"], "", 0, "the count goes on")
    expect(rig, ["plan", "100", "all"], f"{token}\n", 0, "  100 min")
    # And nothing else: each refusal as a wrong password, the right password at once after the
    # wait undoing the guard's count of wrong ones.
    for words, typed in ((["password"], f"{token}\n1234\n1234\n"), (["exempt", "nobody"], f"{token}\n"),
                         (["pair", "stolen", *certified], f"{token}\n"), (["pair", "--list"], f"{token}\n"),
                         (["pair", "--revoke", ident], f"{token}\n"), (["pair", *certified], f"{password}1\n")):
        expect(rig, words, typed, 3, "wrong password")
        time.sleep(1.5)
        rig.call("Check", password)
    rig.call("Check", token)
    expect(rig, ["pair", "--list"], right, 0, ident)

    # Ended: that token no longer works, the other one still does.
    expect(rig, ["pair", "--revoke", ident.upper()], right, 0, f"pairing {ident} ended")
    expect(rig, ["give", "1"], f"{token}\n", 3, "wrong password")
    time.sleep(1.5)
    expect(rig, ["give", "1"], f"{second}\n", 0, "gave 1 minute")
    expect(rig, ["pair", "--revoke", ident], right, 2, f"no phone is paired with the id {ident}")
    if ident in expect(rig, ["pair", "--list"], right, 0, second.split("$")[1]):
        fail("an ended pairing is still listed")
    # Ten at most.
    for number in range(9):
        paired(rig, [f"phone {number}", "--address", "study-pc.home.arpa"], right, re.escape("study-pc.home.arpa"),
               page)
    expect(rig, ["pair", "one too many", "--address", "10.0.0.1", *certified], right, 2,
           "ten phones are paired already")
    if len(expect(rig, ["pair", "--list"], right, 0, "phone 8").splitlines()) != 10:
        fail("`kelvara pair --list` does not show ten pairings")
    if "\n  pair " not in kelvara(rig, "--help").stdout:
        fail("`kelvara --help` does not list pair")
    expect(rig, ["pair", "--help"], "", 0, "usage: kelvara pair [NAME]")
    nowhere = dict(rig.env, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={rig.tmp}/no_bus_here")
    expect(rig, ["pair", *certified], right, 1, "no guard answers", env=nowhere)


def overview(rig):
    """Overview, the day as typed fields for anyone: each field as the parent's and the child's
    calls leave it, and the same day as the status's text tells it."""
    one_session_and_the_guard(rig, "010:00")
    time.sleep(2)
    first = rig.call("Overview")
    types = {"day": dbus.String, "budgetSeconds": dbus.UInt32, "remainingSeconds": dbus.UInt32,
             "pause": dbus.String, "countedBy": dbus.String, "extraSeconds": dbus.UInt32,
             "requestId": dbus.UInt32, "requestState": dbus.String, "requestFrom": dbus.String,
             "requestAt": dbus.String, "requestMinutes": dbus.UInt32, "countedSessions": dbus.Array,
             "exempt": dbus.Array, "plan": dbus.Array, "restorations": dbus.Array}
    for key, kind in types.items():
        if not isinstance(first.get(key), kind):
            fail(f"Overview's {key} is {first.get(key)!r}, not a {kind.__name__}: {first}")
    plain = json.loads(json.dumps(first))  # structures as lists, as call_as gives them
    wanted = {"pause": "none", "countedBy": "guard", "extraSeconds": 0, "requestState": "none", "exempt": [],
              "countedSessions": [["c0", "child0"]], "plan": list(rig.call("Plan")), "restorations": []}
    for key, value in wanted.items():
        if plain[key] != value:
            fail(f"Overview's {key} at the start is {plain[key]!r}, not {value!r}")
    if not 590 <= first["remainingSeconds"] <= 600 or first["day"] != line_of(rig.status(), "today"):
        fail(f"Overview is not the guard's day: {dict(first)} / {rig.status()}")

    # The child raises the count in the store: put back, and listed.
    rig.tamper_raise()
    deadline = time.monotonic() + 10
    while not rig.call("Overview")["restorations"]:
        if time.monotonic() > deadline:
            fail(f"the raised count is not among Overview's restorations: {rig.status()}")
        time.sleep(0.2)
    password = rig.args.initial_password
    rig.call("Exempt", password, "nobody")
    request = rig.call_as(65534, "Ask")
    rig.call("Give", password, dbus.UInt32(5))
    rig.call("PauseDay", password)
    # Anyone may read it, as the status.
    seen = rig.call_as(65534, "Overview")
    status = rig.status()
    wanted = {"pause": "day", "countedBy": "paused", "extraSeconds": 300, "requestId": request,
              "requestState": "given", "requestMinutes": 5, "requestFrom": "nobody", "exempt": [[65534, "nobody"]]}
    for key, value in wanted.items():
        if seen.get(key) != value:
            fail(f"Overview's {key} as another account is {seen.get(key)!r}, not {value!r}: {seen}")
    kind, detail, first_at, last_at, times = seen["restorations"][0]
    if kind != "count-raised" or times != 1 or first_at != last_at or "100:00" not in detail:
        fail(f"the restoration is {seen['restorations'][0]}")
    # The status is the same day as text.
    lines = {"today": seen["day"], "budget": remaining_text(seen["budgetSeconds"]),
             "remaining": remaining_text(seen["remainingSeconds"]), "paused": "yes, until resumed or the day ends",
             "counted by": "nobody (paused by the parent)", "counted sessions": "child0 (session c0)",
             "exempt accounts": "nobody (uid 65534)", "extra today": "5 minutes",
             "request": f"given 5 minutes, from nobody at {seen['requestAt']}"}
    for name, value in lines.items():
        if line_of(status, name) != value:
            fail(f"the status's {name} is {line_of(status, name)!r}, Overview's {value!r}: {status}")
    if f"\n  {first_at} {detail}\n" not in status:
        fail(f"the status does not list the restoration {first_at} {detail}: {status}")
    introspected = str(rig.bus.get_object(*GUARD[:2]).Introspect(
        dbus_interface="org.freedesktop.DBus.Introspectable"))
    if not re.search(r'<method name="Overview">\s*<arg type="a\{sv\}" direction="out"/>', introspected):
        fail(f"Overview is not a{{sv}} to anyone who asks: {introspected}")


def line_of(status, name):
    for line in status.splitlines():
        if line.startswith(name + ": "):
            return line[len(name) + 2:]
    return None


BUS_CASES = {"sessions_change": sessions_change, "logind_hangs": logind_hangs, "guess_flood": guess_flood,
             "guesses_restart": guesses_restart,
             "parent_command": parent_command, "installed_password": installed_password,
             "exempt_at_zero": exempt_at_zero, "request_answered": request_answered, "phone_paired": phone_paired,
             "overview": overview, "many_sessions": many_sessions, "call_flood": call_flood}
PARENT_CASES = ["pause_verified", "pause_resumed", "pause_wrong_password", "save_verified", "save_unverified"]


def remaining_text(total):
    return f"{total // 60:03d}:{total % 60:02d}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES) + PARENT_CASES + sorted(BUS_CASES))
    for option in ("guard", "store-turn", "create-store", "bus-config", "store-password", "initial-password",
                   "poweroff-command", "recorder-dir"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--parent", help="the parent's command kelvara, for the cases that run it")
    parser.add_argument("--set-parent-password", help="the installation's set-parent-password, for installed_password")
    parser.add_argument("--bus-flood", help="a hostile account's flood of the guard's bus (kelvara_bus_flood), for call_flood")
    args = parser.parse_args()
    program = Path(shlex.split(args.poweroff_command)[0])
    if program.parent != Path(args.recorder_dir):
        sys.exit(f"refusing to run: the power-off command {args.poweroff_command!r} is not a recorder")
    with tempfile.TemporaryDirectory(prefix=f"guard-{args.case}-") as tmp:
        rig = Rig(args, Path(tmp))
        try:
            if args.case in CASES:
                run(args.case, CASES[args.case], rig)
            elif args.case in BUS_CASES:
                BUS_CASES[args.case](rig)
            else:
                parent_case(args.case, rig)
        except RigFailure as failure:
            rig.stop_all()
            print(f"FAIL: {failure}", file=sys.stderr)
            print(rig.log_of("guard"), file=sys.stderr)
            sys.exit(1)
        rig.stop_all()
    print(f"{args.case}: ok")


if __name__ == "__main__":
    main()
