"""The guard's world for a test: a private system bus with python3-dbusmock's logind stand-in, the
real guard over a store folder, its ledger and the recorder's log. Nothing here reaches the
machine's own bus or logind."""

import base64
import ctypes
import hashlib
import json
import os
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

import dbus

MOCK = "org.freedesktop.DBus.Mock"
LOGIND = "org.freedesktop.login1"
SESSION = "org.freedesktop.login1.Session"
MANAGER = "org.freedesktop.login1.Manager"
GUARD = ("org.kelvara.Guard", "/org/kelvara/Guard", "org.kelvara.Guard")


PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child before exec: a test killed by a time-out takes its guard and bus along.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _become(uid):
    _die_with_parent()
    os.setgroups([])
    os.setgid(uid)
    os.setuid(uid)


CALL_AS = """
import ast, json, sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
guard = bus.get_object("org.kelvara.Guard", "/org/kelvara/Guard")
try:
    answer = guard.get_dbus_method(sys.argv[2], "org.kelvara.Guard")(*ast.literal_eval(sys.argv[3]))
    print(json.dumps(answer))
except dbus.exceptions.DBusException as error:
    print(json.dumps("error: " + error.get_dbus_name()))
"""


class RigFailure(AssertionError):
    pass


def fail(message):
    raise RigFailure(message)


P256 = ["ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]


def make_certificate(folder: Path, stem, newkey=P256):
    """A self-signed certificate for 127.0.0.1 and its key, P-256 as the package's postinst makes one
    unless newkey (openssl req -newkey's words) says otherwise."""
    cert, key = folder / f"{stem}.pem", folder / f"{stem}.key"
    made = subprocess.run(["openssl", "req", "-x509", "-newkey", *newkey, "-days", "1", "-nodes", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out",
                           str(cert)], capture_output=True, text=True)
    if made.returncode != 0:
        fail(f"no certificate: {made.stderr}")
    return cert, key


def public_key_der(cert):
    """The certificate's SubjectPublicKeyInfo as openssl gives it."""
    pem = subprocess.run(["openssl", "x509", "-in", str(cert), "-pubkey", "-noout"], capture_output=True, check=True)
    return subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pem.stdout, capture_output=True,
                          check=True).stdout


def key_fingerprint(cert):
    """The SHA-256 of the certificate's public key, base64url without padding: the QR code's fp."""
    return base64.urlsafe_b64encode(hashlib.sha256(public_key_der(cert)).digest()).decode().rstrip("=")


def certificate_fingerprint(cert):
    """The certificate's SHA-256 fingerprint as openssl x509 -fingerprint prints it: AB:CD:..."""
    said = subprocess.run(["openssl", "x509", "-in", str(cert), "-noout", "-fingerprint", "-sha256"],
                          capture_output=True, text=True, check=True).stdout.strip()
    return said.split("=", 1)[1]


@dataclass
class Session:
    kind: str = "x11"  # the session's Type: x11, wayland, tty
    active: bool = True
    locked: bool = False
    remote: bool = False
    kind_of_session: str = "user"  # logind's Class: user, greeter, lock-screen, background
    uid: int = None  # the session's account; by default 1000 + its number, named child<number>
    user: str = None


class GuardRig:
    def __init__(self, tmp: Path, guard, bus_config, data_folder: Path, recorder_log: Path):
        self.tmp = tmp
        self.guard_path = guard
        self.bus_config = bus_config
        self.data = data_folder
        self.store = self.data / "set.sdb"
        self.ledger = tmp / "ledger"
        self.recorder_log = recorder_log
        self.processes = []

    def start(self, name, argv, env=None, user=None, **kwargs):
        """user: a uid to run as (root only), for a caller of another account."""
        log = open(self.tmp / f"{name}.log", "a")

        def prepare():
            _die_with_parent()
            if user is not None:
                os.setgid(user)
                os.setuid(user)
        process = subprocess.Popen(argv, env=env, stdout=kwargs.pop("stdout", log), stderr=log,
                                   start_new_session=True, preexec_fn=prepare, **kwargs)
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

    def stop(self, name):
        for started, process in self.processes:
            if started == name and process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def log_of(self, name):
        return (self.tmp / f"{name}.log").read_text(errors="replace")

    # The bus and the stand-in.
    def start_bus(self):
        self.address = f"unix:path={self.tmp}/system_bus_socket"
        bus = self.start("dbus-daemon", ["dbus-daemon", f"--config-file={self.bus_config}", "--nofork",
                                         "--nosyslog", f"--address={self.address}"])
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address,
                        KELVARA_RECORDER_LOG=str(self.recorder_log))
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        deadline = time.monotonic() + 10
        # The socket's name is there a moment before the daemon listens on it: connect until it does.
        self.bus = None
        while self.bus is None:
            try:
                self.bus = dbus.bus.BusConnection(self.address)
            except dbus.exceptions.DBusException:
                if bus.poll() is not None or time.monotonic() > deadline:
                    fail(f"no private system bus: {self.log_of('dbus-daemon')}")
                time.sleep(0.05)
        self.start("logind", [sys.executable, "-m", "dbusmock", "--system", "--template", "logind"], env=self.env)
        while not self.bus.name_has_owner(LOGIND):
            if time.monotonic() > deadline:
                fail(f"no logind stand-in: {self.log_of('logind')}")
            time.sleep(0.05)
        self.logind = self.bus.get_object(LOGIND, "/org/freedesktop/login1")

    def add_session(self, number, session: Session):
        uid = 1000 + number if session.uid is None else session.uid
        user = session.user or f"child{number}"
        path = self.logind.AddSession(f"c{number}", "seat0", dbus.UInt32(uid), user, session.active,
                                      dbus_interface=MOCK)
        obj = self.bus.get_object(LOGIND, path)
        obj.UpdateProperties(SESSION, {"Type": session.kind, "Remote": session.remote,
                                       "Class": session.kind_of_session,
                                       "TTY": "pts/0" if session.remote else ""}, dbus_interface=MOCK)
        if session.locked:
            obj.SetLockedHint(True, dbus_interface=SESSION)
        # As logind says it; the stand-in does not.
        self.logind.EmitSignal(MANAGER, "SessionNew", "so", [f"c{number}", path], dbus_interface=MOCK)
        return path

    def set_locked(self, path, locked):
        # What any session's owner may say of it, with no password.
        self.bus.get_object(LOGIND, path).SetLockedHint(locked, dbus_interface=SESSION)

    def set_active(self, path, active):
        # As logind says it when the seat switches to another session and back.
        self.bus.get_object(LOGIND, path).UpdateProperties(SESSION, {"Active": active}, dbus_interface=MOCK)

    def end_session(self, number, path):
        self.logind.RemoveObject(path, dbus_interface=MOCK)
        self.logind.EmitSignal(MANAGER, "SessionRemoved", "so", [f"c{number}", path], dbus_interface=MOCK)

    def end_sessions_on_terminate(self):
        """logind's TerminateSession as logind does it: the session goes, and SessionRemoved says so.
        The stand-in keeps each call (terminated())."""
        self.logind.AddMethod(MANAGER, "TerminateSession", "s", "",
                              "path = '/org/freedesktop/login1/session/' + args[0]\n"
                              "if path in objects:\n"
                              "    self.RemoveObject(path)\n"
                              f"    self.EmitSignal('{MANAGER}', 'SessionRemoved', 'so', [args[0], path])",
                              dbus_interface=MOCK)

    def terminated(self):
        """The session ids that logind was asked to end, in order."""
        return [str(args[0]) for _, args in self.logind.GetMethodCalls("TerminateSession", dbus_interface=MOCK)]

    def start_guard(self):
        if self.env.get("DBUS_SYSTEM_BUS_ADDRESS") != self.address:
            fail("the guard would reach another bus than the private one")
        self.guard = self.start("guard", [self.guard_path, "--data-folder", str(self.data),
                                          "--ledger-folder", str(self.ledger)], env=self.env)

    def wait_for_guard_on_bus(self):
        deadline = time.monotonic() + 10
        while not self.bus.name_has_owner(GUARD[0]):
            if self.guard.poll() is not None or time.monotonic() > deadline:
                fail(f"the guard is not on the bus: {self.log_of('guard')}")
            time.sleep(0.05)

    def call(self, method, *args, timeout=-1):
        """timeout: seconds, or -1 for the bus's own."""
        return self.bus.get_object(GUARD[0], GUARD[1]).get_dbus_method(method, GUARD[2])(*args, timeout=timeout)

    def call_as(self, uid, method, *args):
        """A call to the guard from a process of another account (root only): the bus vouches for
        the caller's uid, so it must be that process's own connection. The answer as JSON reads it
        (a structure is a list), or the error's name as "error: NAME"."""
        self.tmp.chmod(0o755)  # that account reaches the bus's socket
        result = subprocess.run([sys.executable, "-c", CALL_AS, self.address, method, repr(args)], env=self.env,
                                capture_output=True, text=True, timeout=30, preexec_fn=lambda: _become(uid))
        if result.returncode != 0:
            fail(f"the call {method} as uid {uid} did not run: {result.stderr}")
        return json.loads(result.stdout)

    def status(self):
        result = subprocess.run([self.guard_path, "--status"], env=self.env, capture_output=True, text=True,
                                timeout=10)
        if result.returncode != 0:
            fail(f"no status: {result.stderr}")
        return result.stdout

    def power_offs(self):
        if not self.recorder_log.exists():
            return []
        return [line.split() for line in self.recorder_log.read_text().splitlines() if " poweroff" in line]


    def ledger_row(self):
        path = self.ledger / "ledger"
        return dict(line.split("=", 1) for line in path.read_text().splitlines()) if path.exists() else {}
