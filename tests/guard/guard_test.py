#!/usr/bin/python3
"""The guard against a child's ways around the count, one case a run:

    guard_test.py CASE --guard GUARD --store-turn TURN --create-store TOOL --bus-config CONF
                  --store-password PW --poweroff-command CMD --recorder-dir DIR

Each case has a private system bus with python3-dbusmock's logind stand-in, a real store in a
temporary folder made by the installation's own tool, and the real guard binary; the power-off
command is this build's recorder, its log in the case's folder."""

import argparse
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import dbus

MOCK = "org.freedesktop.DBus.Mock"
LOGIND = "org.freedesktop.login1"
SESSION = "org.freedesktop.login1.Session"


@dataclass
class Session:
    kind: str = "x11"  # the session's Type: x11, wayland, tty
    active: bool = True
    locked: bool = False
    remote: bool = False


@dataclass
class Case:
    sessions: list = field(default_factory=list)
    program_turns: int = 0  # seconds the program counts before it is killed
    counted: bool = True  # the guard counts to zero and powers off
    start: str = "000:04"


CASES = {
    # Autostart switched off: only the guard, in a graphical session.
    "never_started": Case([Session("x11")]),
    # A text console has no desktop and so no program.
    "console_only": Case([Session("tty")]),
    # An SSH log-on: remote, no program either.
    "remote_only": Case([Session("tty", remote=True)]),
    # The program counts a few seconds and is then killed: the guard takes over from its count.
    "program_killed": Case([Session("x11")], program_turns=3, start="000:07"),
    # One locked session beside an active console: the console still counts.
    "locked_beside_console": Case([Session("x11", locked=True), Session("tty")]),
    # What is not counted: a locked screen, a session in the background, nobody logged on.
    "locked_only": Case([Session("x11", locked=True)], counted=False),
    "inactive_only": Case([Session("tty", active=False)], counted=False),
    "no_session": Case([], counted=False),
}

STALL_SECONDS = 2
POWEROFF_DELAY = 5


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


class Rig:
    def __init__(self, args, tmp: Path):
        self.args = args
        self.tmp = tmp
        self.appdata = tmp / "appdata"
        self.data = self.appdata / "Quillmar"
        self.store = self.data / "set.sdb"
        self.ledger = tmp / "ledger"
        self.recorder_log = tmp / "calls.log"
        self.processes = []

    def start(self, name, argv, env=None, **kwargs):
        log = open(self.tmp / f"{name}.log", "w")
        process = subprocess.Popen(argv, env=env, stdout=kwargs.pop("stdout", log), stderr=log,
                                   start_new_session=True, **kwargs)
        self.processes.append((name, process))
        return process

    def stop_all(self):
        for _, process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()

    def log_of(self, name):
        return (self.tmp / f"{name}.log").read_text(errors="replace")

    # The bus and the stand-in.
    def start_bus(self):
        self.address = f"unix:path={self.tmp}/system_bus_socket"
        bus = self.start("dbus-daemon", ["dbus-daemon", f"--config-file={self.args.bus_config}", "--nofork",
                                         "--nosyslog", f"--address={self.address}"])
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address,
                        KELVARA_RECORDER_LOG=str(self.recorder_log))
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        deadline = time.monotonic() + 10
        while not (self.tmp / "system_bus_socket").exists():
            if bus.poll() is not None or time.monotonic() > deadline:
                fail(f"no private system bus: {self.log_of('dbus-daemon')}")
            time.sleep(0.05)
        self.bus = dbus.bus.BusConnection(self.address)
        self.start("logind", [sys.executable, "-m", "dbusmock", "--system", "--template", "logind"], env=self.env)
        while not self.bus.name_has_owner(LOGIND):
            if time.monotonic() > deadline:
                fail(f"no logind stand-in: {self.log_of('logind')}")
            time.sleep(0.05)
        self.logind = self.bus.get_object(LOGIND, "/org/freedesktop/login1")

    def add_session(self, number, session: Session):
        path = self.logind.AddSession(f"c{number}", "seat0", dbus.UInt32(1000 + number), f"child{number}",
                                      session.active, dbus_interface=MOCK)
        obj = self.bus.get_object(LOGIND, path)
        obj.UpdateProperties(SESSION, {"Type": session.kind, "Remote": session.remote,
                                       "TTY": "pts/0" if session.remote else ""}, dbus_interface=MOCK)
        if session.locked:
            obj.SetLockedHint(True, dbus_interface=SESSION)

    # The store, through the sqlcipher command as any SQLCipher 3 reader sees it.
    def sql(self, statement):
        key = self.args.store_password.replace("'", "''")
        result = subprocess.run(["sqlcipher", "-batch", "-noheader", str(self.store)],
                                input=f"PRAGMA key='{key}';\n{statement}\n", capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(result.stderr)
        lines = [line for line in result.stdout.splitlines() if line != "ok"]
        return lines[-1] if lines else ""

    def remaining(self):
        for _ in range(20):
            try:
                return self.sql("select Resttime from SetTable;")
            except RuntimeError:  # the guard's write holds the lock for a moment
                time.sleep(0.05)
        fail("the store cannot be read")

    def make_store(self, start):
        # The data folder as the installation makes it.
        self.data.mkdir(parents=True)
        self.data.chmod(0o1777)
        made = subprocess.run([self.args.create_store, str(self.data)], capture_output=True, text=True)
        if made.returncode != 0:
            fail(f"no store: {made.stderr}")
        self.sql(f"update SetTable set Resttime='{start}';")

    def power_offs(self):
        if not self.recorder_log.exists():
            return []
        return [line.split() for line in self.recorder_log.read_text().splitlines() if " poweroff" in line]

    def start_guard(self):
        if self.env.get("DBUS_SYSTEM_BUS_ADDRESS") != self.address:
            fail("the guard would reach another bus than the private one")
        self.guard = self.start("guard", [self.args.guard, "--data-folder", str(self.data),
                                          "--ledger-folder", str(self.ledger),
                                          "--stall-seconds", str(STALL_SECONDS)], env=self.env)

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

    if case.program_turns:
        # While the program writes every second, the count is the program's alone.
        for _ in range(case.program_turns):
            time.sleep(1)
            rig.program_turn()
        expected = seconds(case.start) - case.program_turns
        if seconds(rig.remaining()) != expected:
            fail(f"while the program counted, the store went to {rig.remaining()}, not "
                 f"{remaining_text(expected)}: the guard counted too")

    seen = []
    zero_at = None
    budget = STALL_SECONDS + seconds(case.start) + POWEROFF_DELAY + 15
    deadline = time.monotonic() + (budget if case.counted else STALL_SECONDS + seconds(case.start) + 4)
    while time.monotonic() < deadline:
        if rig.guard.poll() is not None:
            fail(f"the guard ended ({rig.guard.returncode}): {rig.log_of('guard')}")
        value = rig.remaining()
        if not seen or seen[-1] != value:
            seen.append(value)
        if value == "000:00" and zero_at is None:
            zero_at = time.time()
        if case.counted and rig.power_offs():
            break
        time.sleep(0.25)

    offs = rig.power_offs()
    if not case.counted:
        if seen != [case.start]:
            fail(f"nothing counted, yet the store went {seen}")
        if offs:
            fail(f"nothing counted, yet the machine was powered off: {offs}")
        return
    if any(seconds(b) >= seconds(a) for a, b in zip(seen, seen[1:])):
        fail(f"the count did not only go down: {seen}")
    if seen[-1] != "000:00" or len(seen) < 3:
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
    # Not before the program's own power-off had its chance.
    if float(offs[0][0]) < zero_at + POWEROFF_DELAY - 1.5:
        fail(f"powered off {float(offs[0][0]) - zero_at:.1f} s after zero, before the program's turn")


def remaining_text(total):
    return f"{total // 60:03d}:{total % 60:02d}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("guard", "store-turn", "create-store", "bus-config", "store-password", "poweroff-command",
                   "recorder-dir"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args()
    program = Path(shlex.split(args.poweroff_command)[0])
    if program.parent != Path(args.recorder_dir):
        sys.exit(f"refusing to run: the power-off command {args.poweroff_command!r} is not a recorder")
    with tempfile.TemporaryDirectory(prefix=f"guard-{args.case}-") as tmp:
        rig = Rig(args, Path(tmp))
        try:
            run(args.case, CASES[args.case], rig)
        except SystemExit:
            rig.stop_all()
            print(rig.log_of("guard"), file=sys.stderr)
            raise
        rig.stop_all()
    print(f"{args.case}: ok")


if __name__ == "__main__":
    main()
