"""Runs the real program the way a user meets it: on its own X display with a window manager, a
private session bus with a tray host, a private runtime folder and a recorder log, against the
build's data folder. Everything started here runs in a process group of its own and is ended
when the session closes, whatever happened."""

import ctypes
import datetime
import hashlib
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

SCREEN = (1280, 900)
PR_SET_PDEATHSIG = 1


SKIPPED = 77


class Failure(AssertionError):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(what, probe, timeout, interval=0.05):
    """Returns the first true result of probe(); fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def seconds(text):
    """Seconds of a remaining-time text MMM:SS."""
    match = re.fullmatch(r"(\d{3}):([0-5]\d)", text or "")
    if not match:
        raise Failure(f"not a remaining-time text: {text!r}")
    return int(match[1]) * 60 + int(match[2])


def day(offset=0):
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


@dataclass
class Config:
    program: Path
    recorder_dir: Path
    data_folder: Path
    autostart_dir: Path
    artifacts: Path
    poweroff_command: str
    wake_screen_command: str
    store_password: str
    initial_password: str
    guard: Path = None
    guard_bus_config: Path = None
    parent: Path = None  # the parent's command, kelvara
    web: Path = None  # the phone page's daemon, kelvara-web, and its page's folder
    web_page: Path = None
    python: str = sys.executable

    def check_safe(self):
        # Never a real power-off: both commands must be this build's recorders.
        for command in (self.poweroff_command, self.wake_screen_command):
            if Path(command.split()[0]).parent != self.recorder_dir:
                raise SystemExit(f"refusing to run: {command!r} is not a recorder in {self.recorder_dir}")


def _die_with_parent():
    # Runs in the child before exec: a harness killed by a time-out takes its children along.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Process:
    """A child in a process group of its own, so that ending it ends whatever it started too."""

    def __init__(self, name, argv, env, log_path, cwd=None, stdout=None, pass_fds=(), stdin=subprocess.DEVNULL):
        self.name = name
        self.log_path = log_path
        self.log = open(log_path, "ab")
        self.started = time.time()
        self.popen = subprocess.Popen(argv, env=env, cwd=cwd, stdin=stdin,
                                      stdout=stdout if stdout is not None else self.log, stderr=self.log,
                                      start_new_session=True, preexec_fn=_die_with_parent, pass_fds=pass_fds)
        self.pid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self, sig=signal.SIGKILL):
        """Signals the process itself (not its group) and waits for it."""
        if self.alive():
            os.kill(self.pid, sig)
        return self.wait(5)

    def stop(self):
        """Ends the whole group: politely first, then by force."""
        for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                break
            if self.wait(grace) is not None:
                # The leader is gone; make sure nothing it started in its group stays behind.
                try:
                    os.killpg(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                break
        self.log.close()


class OutputLines:
    """A child's pipe read line by line, never blocking past a time-out; what arrives after a line
    is kept for the next."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.data = b""

    def next(self, timeout, what):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.data:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.fd], [], [], remaining)[0]:
                raise Failure(f"timed out after {timeout:g} s waiting for {what}")
            chunk = os.read(self.fd, 4096)
            if not chunk:
                raise Failure(f"{what}: the process closed its output")
            self.data += chunk
        line, self.data = self.data.split(b"\n", 1)
        return line.decode().strip()


def _read_line(stream, timeout, what):
    """One line from a child's pipe, without blocking past the timeout."""
    return OutputLines(stream).next(timeout, what)


class Store:
    """The settings store, read and changed with the sqlcipher command.

    Reads use the raw key (derived here as the program derives it) so that the file is locked for
    a few milliseconds only, and readers wait for the program's write of the second to finish: the
    program sets no busy time-out, and a reader that overlaps its write makes that write fail."""

    FIELDS = ("ID", "Today", "Code", "Settime", "Resttime")
    FORMS = {"Today": r"\d{4}-\d{2}-\d{2}", "Settime": r"\d{3}:[0-5]\d", "Resttime": r"\d{3}:[0-5]\d"}

    def __init__(self, folder, password):
        self.path = Path(folder) / "set.sdb"
        self.journal = Path(str(self.path) + "-journal")
        self.password = password
        self._keys = {}

    def exists(self):
        return self.path.is_file() and self.path.stat().st_size > 0

    def stamp(self):
        try:
            info = self.path.stat()
        except FileNotFoundError:
            return None
        return (info.st_ino, info.st_mtime_ns, info.st_size)

    def _raw_key(self):
        with open(self.path, "rb") as file:
            salt = file.read(16)
        if salt not in self._keys:
            key = hashlib.pbkdf2_hmac("sha1", self.password.encode(), salt, 64000, 32)
            self._keys[salt] = f"x'{key.hex()}{salt.hex()}'"
        return self._keys[salt]

    def sql(self, statements, passphrase=False):
        """Runs statements; returns the rows as lists of texts. passphrase: key the file with the
        store password itself, as a parent would, instead of the raw key."""
        if passphrase:
            key = "'" + self.password.replace("'", "''") + "'"
        else:
            key = '"' + self._raw_key() + '"'
        # The key goes through standard input, not the command line that every user can list. A
        # write of the program's or the guard's holds the store for a moment: wait for it.
        script = f"PRAGMA key = {key};\n.timeout 2000\n{statements}\n"
        result = subprocess.run(["sqlcipher", "-bail", "-batch", "-list", "-separator", "\t", str(self.path)],
                                input=script, capture_output=True, text=True, timeout=20)
        if result.returncode != 0 or result.stderr.strip():
            raise StoreError(result.stderr.strip() or f"sqlcipher exited with {result.returncode}")
        return [line.split("\t") for line in result.stdout.splitlines()]

    def rows(self, passphrase=False):
        return [dict(zip(self.FIELDS, row)) for row in self.sql(
            "select ID, Today, Code, Settime, Resttime from SetTable;", passphrase)]

    def row(self):
        rows = self.rows()
        check(len(rows) == 1, f"the store holds {len(rows)} rows, not one")
        return rows[0]

    def update(self, **values):
        """Sets fields of row 1 while the program is not running."""
        assignments = []
        for field, value in values.items():
            # Only well-formed values are written into the statement's text.
            check(field in self.FORMS and re.fullmatch(self.FORMS[field], value), f"bad {field}: {value!r}")
            assignments.append(f"{field}='{value}'")
        changed = self.sql(f"update SetTable set {', '.join(assignments)} where ID=1; select changes();")
        check(changed == [["1"]], f"the update changed {changed} rows")

    def transaction_open(self):
        # The program keeps its journal between writes, empty; a journal with content is a write
        # under way.
        try:
            return self.journal.stat().st_size > 0
        except FileNotFoundError:
            return False

    def row_after_write(self, since, timeout):
        """Waits for the program's next write after the stamp since (None: from now on) and reads
        the row at once, while the program has most of a second before its next write.
        Returns (stamp, row)."""
        deadline = time.monotonic() + timeout
        if since is None:
            since = poll("the store file", self.stamp, timeout)
        seen = [None]

        def settled():
            # Changed, no transaction open, and no further change for a moment: the write is done
            # (creating a store is several writes in a row).
            stamp = self.stamp()
            done = stamp != since and stamp == seen[0] and not self.transaction_open()
            seen[0] = stamp
            return stamp if done else None

        stamp = poll("the program's next write to the store", settled, max(0.1, deadline - time.monotonic()),
                     interval=0.03)
        try:
            return stamp, self.row()
        except StoreError:
            # A write that began right then; the next one comes within a second.
            return self.row_after_write(self.stamp(), max(0.1, deadline - time.monotonic()))

    def wait_for_resttime(self, predicate, what, timeout, since=None):
        """Follows the program's writes until predicate(Resttime) holds; returns (time, stamp, row)."""
        deadline = time.monotonic() + timeout
        stamp, last = since, None
        while True:
            try:
                stamp, row = self.row_after_write(stamp, max(0.1, deadline - time.monotonic()))
            except Failure:
                raise Failure(f"timed out after {timeout:g} s waiting for {what}; last Resttime read: {last}") from None
            now = time.time()
            last = row["Resttime"]
            if predicate(last):
                return now, stamp, row
            if time.monotonic() >= deadline:
                raise Failure(f"timed out after {timeout:g} s waiting for {what}; last Resttime read: {last}")


class StoreError(Exception):
    pass


class RecorderLog:
    """The lines the recorder commands wrote: "<epoch> <name> <arguments>"."""

    def __init__(self, path):
        self.path = Path(path)

    def calls(self, name=None):
        if not self.path.exists():
            return []
        calls = []
        for line in self.path.read_text().splitlines():
            stamp, called, *arguments = line.split(" ", 2)
            if name is None or called == name:
                calls.append((float(stamp), called, arguments[0] if arguments else ""))
        return calls


def gvariant_strings(text):
    """The string literals of a value as gdbus prints it, in order."""
    strings = []
    i = 0
    while i < len(text):
        quote = text[i]
        if quote not in "'\"":
            i += 1
            continue
        i += 1
        value = []
        while text[i] != quote:
            if text[i] == "\\":
                i += 1
                escaped = text[i]
                if escaped == "u":
                    value.append(chr(int(text[i + 1:i + 5], 16)))
                    i += 4
                elif escaped == "U":
                    value.append(chr(int(text[i + 1:i + 9], 16)))
                    i += 8
                else:
                    value.append({"n": "\n", "r": "\r", "t": "\t"}.get(escaped, escaped))
            else:
                value.append(text[i])
            i += 1
        strings.append("".join(value))
        i += 1
    return strings


class Desktop:
    """One test's private X display with a window manager. Everything started here runs in a
    process group of its own and is ended when the desktop closes."""

    def __init__(self, name, artifacts):
        self.name = name
        self.artifacts = artifacts / name
        self.processes = []
        self.programs = []
        self.t0 = time.monotonic()
        self.display = None
        self.env = None
        self.tmp = None

    def open_desktop(self):
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        self.tmp = Path(tempfile.mkdtemp(prefix=f"kelvara-e2e-{self.name}-"))

    def close_desktop(self, exc_type):
        """Ends what was started; a failed test leaves a screenshot of how it ended."""
        if exc_type is not None and not issubclass(exc_type, Skip) and self.display:
            self.screenshot("failure")
        for process in reversed(self.processes):
            process.stop()

    def start_display(self, env):
        """Xvfb and openbox, with env as the environment of everything started afterwards."""
        self.env = env
        # A free display number chosen by the server itself: no race with other servers.
        read_end, write_end = os.pipe()
        xvfb = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                          pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end, "rb") as numbers:
            self.display = ":" + _read_line(numbers, 20, "Xvfb to choose a display")
        env["DISPLAY"] = self.display
        self.log(f"Xvfb {self.display} (pid {xvfb.pid})")

        self.spawn("openbox", ["openbox", "--sm-disable"])
        poll("openbox to manage the screen", lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 20)

    def spawn(self, name, argv, **kwargs):
        process = Process(name, argv, self.env, self.artifacts / f"{name}.log", cwd=self.tmp, **kwargs)
        self.processes.append(process)
        return process

    # -- the program

    def program_argv(self):
        raise NotImplementedError

    def start_program(self):
        program = self.spawn(f"program-{len(self.programs) + 1}", self.program_argv())
        self.programs.append(program)
        self.log(f"started the program (pid {program.pid})")
        return program

    def kill_program(self, program, sig=signal.SIGKILL):
        status = program.kill(sig)
        self.log(f"sent signal {sig} to the program (pid {program.pid}): status {status}")
        return status

    def errors_of(self, program):
        """The error reports the program wrote to its standard error."""
        return [line for line in Path(program.log_path).read_text(errors="replace").splitlines()
                if line.startswith("Kelvara:")]

    def windows(self, program, visible=True):
        """Top-level windows of the program called "Kelvara"."""
        argv = ["xdotool", "search", "--all", "--pid", str(program.pid), "--name", "^Kelvara$"]
        if visible:
            argv.insert(2, "--onlyvisible")
        return self.x(*argv).split()

    def window_of(self, program, timeout=20):
        return poll("the program's window", lambda: (self.windows(program) or [None])[0], timeout)

    def started_window(self):
        """Starts the program and waits for its window."""
        program = self.start_program()
        window = self.window_of(program)
        self.log(f"window {window} shown")
        return program, window

    # -- the X display

    def run(self, *argv):
        """A short command inside the session (its display and buses)."""
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=20)

    def x(self, *argv, check_status=False):
        result = self.run(*argv)
        if check_status and result.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    def all_windows(self, name=None):
        argv = ["xdotool", "search", "--onlyvisible", "--name", name or "."]
        return self.x(*argv).split()

    def map_state(self, window):
        match = re.search(r"Map State:\s*(\w+)", self.x("xwininfo", "-id", window))
        return match[1] if match else None

    def geometry(self, window):
        info = self.x("xwininfo", "-id", window)
        fields = {key: int(value) for key, value in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)", info)}
        return fields["Absolute upper-left X"], fields["Absolute upper-left Y"], fields["Width"], fields["Height"]

    def prop(self, window, name):
        return self.x("xprop", "-id", window, name)

    def on_top(self, window):
        """Above other windows: so marked, and last in the window manager's stacking order."""
        stacking = re.findall(r"0x[0-9a-f]+", self.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING"))
        above = "_NET_WM_STATE_ABOVE" in self.prop(window, "_NET_WM_STATE")
        return above and bool(stacking) and int(stacking[-1], 16) == int(window)

    def pointer(self):
        values = dict(line.split("=", 1) for line in self.x("xdotool", "getmouselocation", "--shell").split())
        return int(values["X"]), int(values["Y"])

    def move_pointer(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), check_status=True)

    def screenshot(self, label):
        path = self.artifacts / f"{label}.png"
        result = subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                                env=self.env, capture_output=True, text=True, timeout=30)
        self.log(f"screenshot {path}" if result.returncode == 0 else f"no screenshot: {result.stderr.strip()}")

    # -- reporting

    def log(self, message):
        line = f"[{time.monotonic() - self.t0:7.3f}s] {message}"
        print(line, flush=True)
        with open(self.artifacts / "steps.log", "a") as file:
            file.write(line + "\n")


class Session(Desktop):
    """One test's private desktop for the Linux program. Use as a context manager."""

    def __init__(self, config, name):
        super().__init__(name, config.artifacts)
        self.config = config
        self.store = Store(config.data_folder, config.store_password)

    # -- set-up and tear-down

    def __enter__(self):
        self.open_desktop()
        self.recorder = RecorderLog(self.tmp / "calls.log")
        try:
            self._wipe_prefix()
            self._start_desktop()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close_desktop(exc_type)
        if self.recorder.path.exists():
            shutil.copy(self.recorder.path, self.artifacts / "calls.log")
        if self.store.exists():
            shutil.copy(self.store.path, self.artifacts / self.store.path.name)
        # What a scenario left (a used-up day, planted entries) must not meet the next user of the build.
        self._wipe_prefix()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def _wipe_prefix(self):
        # The tests share the build's prefix (they run one at a time): each begins on a clean one.
        shutil.rmtree(self.config.data_folder, ignore_errors=True)
        for name in ("Zarvel2.desktop", "Zarvel.desktop"):
            (self.config.autostart_dir / name).unlink(missing_ok=True)

    def _start_desktop(self):
        runtime = self.tmp / "runtime"
        runtime.mkdir(mode=0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("DBUS_", "WAYLAND_", "XDG_", "QT_", "KELVARA_", "DESKTOP_SESSION"))}
        env.update({
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(self.tmp / "config"),
            "XDG_CACHE_HOME": str(self.tmp / "cache"),
            "XDG_DATA_HOME": str(self.tmp / "data"),
            "KELVARA_RECORDER_LOG": str(self.recorder.path),
            "QT_QPA_PLATFORM": "xcb",
            "LC_ALL": "C.UTF-8",
            # The program tells the guard of pauses over the system bus: here there is none, never
            # the machine's own.
            "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={self.tmp / 'no-system-bus'}",
        })
        self.start_display(env)

        bus_config = self.tmp / "bus.conf"
        bus_config.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.tmp}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        bus = self.spawn("dbus", ["dbus-daemon", f"--config-file={bus_config}", "--nofork", "--nopidfile",
                                  "--print-address=1"], stdout=subprocess.PIPE)
        env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(bus.popen.stdout, 20, "the session bus address")

        watcher = self.spawn("tray-host", [self.config.python, str(Path(__file__).parent.parent / "support" / "status_notifier_watcher.py")],
                             stdout=subprocess.PIPE)
        check(_read_line(watcher.popen.stdout, 20, "the tray host") == "ready", "the tray host did not start")
        self.log("openbox, session bus and tray host are up")

    def program_argv(self):
        return [str(self.config.program)]

    def make_store(self, **values):
        """A store made by the program itself on a first start, then changed while it does not run."""
        program = self.start_program()
        poll("the program to create its store", lambda: self.store.exists() and self._readable(), 20)
        self.kill_program(program)
        if values:
            self.store.update(**values)
        row = self.store.row()
        self.log(f"store prepared: Today {row['Today']}, Settime {row['Settime']}, Resttime {row['Resttime']}")

    def _readable(self):
        try:
            return len(self.store.rows()) == 1
        except StoreError:
            return False

    # -- the session bus

    def tray_tooltips(self):
        """The tooltip texts of the items registered with the tray host."""
        items = gvariant_strings(self.gdbus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                            "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"))
        texts = []
        for item in items:
            service, path = item.split("/", 1)
            reply = self.gdbus(service, "/" + path, "org.kde.StatusNotifierItem", "ToolTip")
            texts.extend(text for text in gvariant_strings(reply) if text)
        return texts

    def gdbus(self, destination, path, interface, name):
        return self.x("gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                      "--method", "org.freedesktop.DBus.Properties.Get", interface, name)


class Scenarios:
    """The scenarios of a suite by name; a scenario with a table of cases is one test per case."""

    def __init__(self):
        self.entries = {}

    def scenario(self, name, pending=None, cases=None):
        """Registers a scenario; cases: a dict of case name to arguments.
        pending: why it cannot pass yet; it is skipped until the feature lands."""

        def register(function):
            for case, arguments in (cases or {None: {}}).items():
                full = name if case is None else f"{name}.{case}"
                self.entries[full] = (function, arguments, pending)
            return function

        return register

    def parse(self, parser):
        """The command line: the parser's own options, a scenario name, --list, --run-pending."""
        parser.add_argument("name", nargs="?")
        parser.add_argument("--list", action="store_true", help="print the scenario names")
        parser.add_argument("--run-pending", action="store_true", help="run a scenario that is marked pending")
        arguments = parser.parse_args()
        if not arguments.list and arguments.name not in self.entries:
            parser.error(f"unknown scenario {arguments.name!r}")
        return arguments

    def list(self):
        print(";".join(self.entries))
        return 0

    def run(self, arguments, open_session, artifacts):
        """Runs one scenario in the session open_session(name) gives; returns the exit status."""
        function, case_arguments, pending = self.entries[arguments.name]
        if pending and not arguments.run_pending:
            print(f"SKIPPED: {pending}")
            return SKIPPED
        try:
            with open_session(arguments.name) as session:
                function(session, **case_arguments)
                for program in session.programs:
                    if getattr(program, "errors_expected", False):
                        continue  # the scenario checked its reports itself
                    errors = session.errors_of(program)
                    check(not errors, f"program {program.pid} reported errors: {errors}")
        except Skip as reason:
            print(f"SKIPPED: {reason}")
            return SKIPPED
        except Failure as failure:
            print(f"FAILED: {failure}\nartefacts: {artifacts / arguments.name}")
            return 1
        print("PASSED")
        return 0
