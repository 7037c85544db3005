"""Runs the Windows program under Wine the way a user meets it: on its own X display with openbox
and an XEmbed tray, in a Wine prefix of the end-to-end tests that every scenario shares, with a
wineserver of its own that ends with the scenario.

The prefix is made once (prepare_prefix) and kept in the build tree; each scenario begins with
no data folder and no run value in it."""

import hashlib
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import Desktop, Failure, RecorderLog, Skip, Store, check, poll  # noqa: E402

RUN_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUES = ("Zarvel2", "Zarvel")
# The faces the program's window and the message boxes ask for, and the CJK font that stands in.
CJK_FACE = "Noto Sans CJK SC"
CJK_FILE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
REPLACED_FACES = ("SimSun", "宋体")
LINKED_FACES = ("Tahoma", "Microsoft Sans Serif")
# As SettingsStore creates the table, and PasswordHash::kDefaultIterations.
CREATE_TABLE = ("create table SetTable(ID integer PRIMARY KEY, Today string(10), Code text, "
                "Settime string(6), Resttime string(6))")
HASH_ITERATIONS = 300000


def wine_path(path):
    """The Windows name of a Unix path: Wine's drive Z: is the root folder."""
    return "Z:" + str(path).replace("/", "\\")


def password_hash(password, iterations=HASH_ITERATIONS):
    """The parent password as the program stores it in Code."""
    salt = secrets.token_bytes(16)
    key = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, iterations, 32)
    return f"pbkdf2-sha256${iterations}${salt.hex()}${key.hex()}"


def fonts_reg():
    """A regedit file in UTF-16, which carries the Chinese face name whatever the locale."""

    def multi_string(values):
        data = ("\0".join(values) + "\0\0").encode("utf-16-le")
        return "hex(7):" + ",".join(f"{byte:02x}" for byte in data)

    lines = ["Windows Registry Editor Version 5.00", "",
             r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
    lines += [f'"{face}"="{CJK_FACE}"' for face in REPLACED_FACES]
    lines += ["", r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]"]
    lines += [f'"{face}"={multi_string([f"{CJK_FILE},{CJK_FACE}"])}' for face in LINKED_FACES]
    return ("\r\n".join(lines) + "\r\n").encode("utf-16")


@dataclass
class WineConfig:
    program: Path
    probe: Path
    wine: str
    wineserver: str
    prefix: Path
    recorder_dir: Path
    artifacts: Path
    poweroff_command: str
    wake_screen_command: str
    store_password: str
    initial_password: str
    linux_store_tool: Path = None
    setup: Path = None  # kelvara-setup.exe, which installs the guard's service
    sessions_file: Path = None  # the sessions the test build's guard sees
    pipe_client: Path = None  # asks the guard over its pipe as the program does
    parent_command: Path = None  # kelvara.exe, the parent's command
    msi: Path = None  # the build's MSI
    next_msi: Path = None  # the same programs as a later version, for an upgrade
    python: str = sys.executable

    @property
    def data_folder(self):
        # C:\ProgramData, the machine-wide application-data folder of a Wine prefix.
        return self.prefix / "drive_c" / "ProgramData" / "Quillmar"

    def check_safe(self):
        # Never a real power-off: both commands must be this build's recorders.
        recorders = wine_path(self.recorder_dir) + "\\"
        for command in (self.poweroff_command, self.wake_screen_command):
            name = command[len(recorders):]
            if not command.startswith(recorders) or not re.fullmatch(r"[\w-]+\.exe", name):
                raise SystemExit(f"refusing to run: {command!r} is not a recorder in {recorders}")

    def env(self):
        """The environment of Wine in the prefix of the tests, without the ctest session's."""
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("WINE", "DISPLAY", "KELVARA_", "DBUS_", "XDG_", "WAYLAND_"))}
        env.update({
            "WINEPREFIX": str(self.prefix),
            "WINESERVER": self.wineserver,
            "WINEDEBUG": "-all",
            # No Mono or Gecko installer when the prefix is made or updated.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # Command lines reach Wine as UTF-8.
            "LC_ALL": "C.UTF-8",
        })
        return env


def _quiet(argv, env, timeout):
    """Runs argv with every stream on /dev/null. The Wine services a command brings up inherit its
    streams: a pipe held by them would never see its end."""
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


def prepare_prefix(config, log=print):
    """Makes the prefix when there is none, and sets its fonts; ends its wineserver."""
    env = config.env()
    env.pop("DISPLAY", None)  # nothing to show: no window for the update message either
    started = time.monotonic()
    made = not (config.prefix / "system.reg").exists()
    try:
        # An existing prefix that an older Wine made is updated by Wine itself at the first start.
        if made:
            check(_quiet([config.wine, "wineboot", "-i"], env, 300) == 0, "wineboot failed")
        with tempfile.TemporaryDirectory(prefix="kelvara-e2e-fonts-") as folder:
            reg = Path(folder) / "fonts.reg"
            reg.write_bytes(fonts_reg())
            check(_quiet([config.wine, "regedit", "/S", wine_path(reg)], env, 60) == 0, "regedit failed")
    finally:
        _quiet([config.wineserver, "-k"], env, 30)
        _quiet([config.wineserver, "-w"], env, 60)
    log(f"prefix {config.prefix} {'made' if made else 'kept'}, fonts set, in {time.monotonic() - started:.1f} s")


class WineSession(Desktop):
    """One scenario's desktop and Wine session. Use as a context manager."""

    def __init__(self, config, name):
        super().__init__(name, config.artifacts)
        self.config = config
        self.store = Store(config.data_folder, config.store_password)
        self.tray_log = None

    # -- set-up and tear-down

    def __enter__(self):
        self.open_desktop()
        self.recorder = RecorderLog(self.tmp / "calls.log")
        try:
            if not (self.config.prefix / "system.reg").exists():
                raise Failure(f"no Wine prefix at {self.config.prefix}: run the wine_prefix test first")
            self._start_desktop()
            shutil.rmtree(self.config.data_folder, ignore_errors=True)
            self._start_wine()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if self.display and (exc_type is None or not issubclass(exc_type, Skip)):
            self.screenshot("end" if exc_type is None else "failure")
        for program in self.programs:
            program.stop()
        if self.store.exists():
            shutil.copy(self.store.path, self.artifacts / self.store.path.name)
        if self.env is not None:
            # Ends every process of the prefix, the services included.
            _quiet([self.config.wineserver, "-k"], self.env, 30)
            _quiet([self.config.wineserver, "-w"], self.env, 30)
        # The next scenario wipes the run value itself, when its session is up.
        shutil.rmtree(self.config.data_folder, ignore_errors=True)
        self.close_desktop(None)
        if self.recorder.path.exists():
            shutil.copy(self.recorder.path, self.artifacts / "calls.log")
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def _start_desktop(self):
        env = self.config.env()
        # The recorders run under Wine: the log's name must be a Windows one.
        env["KELVARA_RECORDER_LOG"] = wine_path(self.recorder.path)
        self.start_display(env)
        # Before Wine starts: its tray docks icons only into an owner it finds when the icon comes.
        tray = self.spawn("tray", [self.config.python, str(Path(__file__).parent / "tray_owner.py")])
        self.tray_log = Path(tray.log_path)
        poll("the tray owner", lambda: "ready" in self.tray_log.read_text() or not tray.alive(), 20)
        check(tray.alive(), f"the tray owner ended: {self.tray_log.read_text().strip()}")
        self.log("openbox and the tray owner are up")

    def _start_wine(self):
        started = time.monotonic()
        # A session that a killed run left behind would still belong to its display.
        _quiet([self.config.wineserver, "-k"], self.env, 30)
        _quiet([self.config.wineserver, "-w"], self.env, 30)
        check(_quiet([self.config.wineserver, "-p"], self.env, 30) == 0, "wineserver did not start")
        # The first process brings up the services, which keep /dev/null as their streams. It
        # deletes what a scenario before left in the run key, in one start for both values.
        deletes = [["&", "reg", "delete", RUN_KEY, "/v", name, "/reg:32", "/f"] for name in RUN_VALUES]
        _quiet([self.config.wine, "cmd", "/c", *sum(deletes, [])[1:]], self.env, 120)
        self.log(f"Wine session up in {time.monotonic() - started:.1f} s")

    # -- Wine

    def wine(self, *argv, timeout=30, input=None):
        """A short Windows command in the session, with input (text) as its standard input when
        given; returns its status and output."""
        with tempfile.TemporaryFile(dir=self.tmp) as output:
            stdin = {"input": input.encode()} if input is not None else {"stdin": subprocess.DEVNULL}
            status = subprocess.run([self.config.wine, *argv], env=self.env, **stdin,
                                    stdout=output, stderr=subprocess.STDOUT, timeout=timeout).returncode
            output.seek(0)
            return status, output.read().decode(errors="replace")

    def run_value(self, name):
        """The value name of the run key in the 32-bit registry view, or None."""
        status, output = self.wine("reg", "query", RUN_KEY, "/v", name, "/reg:32")
        if status != 0:
            return None
        match = re.search(rf"^\s*{re.escape(name)}\s+REG_SZ\s+(.*?)\s*$", output, re.M)
        check(match, f"reg query printed {output!r}")
        return match[1]

    def probe(self, *argv):
        """What the probe program reports as "name=value" lines."""
        status, output = self.wine(str(self.config.probe), *argv)
        facts = dict(line.split("=", 1) for line in output.splitlines() if "=" in line)
        return status, facts

    def program_argv(self):
        return [self.config.wine, str(self.config.program)]

    def tray_icons(self):
        """The icon windows docked in the tray now."""
        docked = []
        for line in self.tray_log.read_text().splitlines():
            event, _, window = line.partition(" ")
            if event == "docked":
                docked.append(window)
            elif event == "undocked" and window in docked:
                docked.remove(window)
        return docked

    # -- the store

    def write_store(self, Today, Resttime, Settime="120:00", password=None):
        """A store as the Linux build lays it out, written with Debian's sqlcipher command."""
        self.config.data_folder.mkdir(parents=True, exist_ok=True)
        code = password_hash(password or self.config.initial_password)
        for field, value in (("Today", Today), ("Settime", Settime), ("Resttime", Resttime)):
            check(re.fullmatch(Store.FORMS[field], value), f"bad {field}: {value!r}")
        # The values are checked forms and a hash of hex digits: nothing in them needs quoting.
        self.store.sql(f"{CREATE_TABLE};\ninsert into SetTable(Today, Code, Settime, Resttime) "
                       f"values('{Today}', '{code}', '{Settime}', '{Resttime}');", passphrase=True)
        self.log(f"store written: Today {Today}, Settime {Settime}, Resttime {Resttime}")
