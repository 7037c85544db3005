"""End-to-end scenarios of the Windows program under Wine: its window and tray icon on an X display
of their own, its store read with the Linux sqlcipher command, its run value with Wine's reg.

    scenarios.py --list
    scenarios.py --prepare-prefix --prefix ... (makes the shared Wine prefix and sets its fonts)
    scenarios.py NAME --program ... (the arguments CMake passes; see CMakeLists.txt)

Exit status: 0 passed, 1 failed, 77 skipped (the program is not built yet)."""

import argparse
import contextlib
import errno
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import (LINKED_FACES, REPLACED_FACES, WineConfig, WineSession, password_hash,  # noqa: E402
                          prepare_prefix, wine_path)
from harness import SCREEN, SKIPPED, Failure, RecorderLog, Scenarios, Skip, Store, check, day, poll, seconds  # noqa: E402
import spine  # noqa: E402

SCENARIOS = Scenarios()
scenario = SCENARIOS.scenario
# Scenarios that look at the prefix alone and run before the program is built.
WITHOUT_PROGRAM = {"cjk_fonts"}


def count_of(session, program, since=None):
    """Two readings of the store two seconds apart: the program counts one second a second."""
    t1, stamp, first = session.store.wait_for_resttime(lambda rest: True, "a write of the count", 6, since=since)
    t2, _, second = session.store.wait_for_resttime(lambda rest: t1 + 2 <= time.time(), "two more seconds", 6,
                                                    since=stamp)
    counted = seconds(first["Resttime"]) - seconds(second["Resttime"])
    session.log(f"Resttime {first['Resttime']} -> {second['Resttime']}: {counted} s counted in {t2 - t1:.2f} s")
    check(abs(counted - (t2 - t1)) <= 1.1, f"the store counted {counted} s in {t2 - t1:.2f} s")
    check(program.alive(), "the program ended")
    return first, second


def check_hidden(session, folder):
    # Wine keeps the DOS attributes in an extended attribute, where the file system has them.
    try:
        attributes = int(os.getxattr(folder, "user.DOSATTRIB"), 16)
    except OSError as error:
        if error.errno != errno.ENOTSUP:
            raise Failure(f"the data folder is not hidden: {error}") from None
        session.log(f"not checked whether {folder} is hidden: its file system keeps no DOS attributes")
        return
    check(attributes & 0x2, f"the data folder is not hidden: attributes {attributes:#x}")


# -- the prefix


@scenario("cjk_fonts")
def cjk_fonts(session):
    # The faces of the window and of message boxes draw Chinese, not empty boxes.
    for face in REPLACED_FACES + LINKED_FACES + ("MS Shell Dlg",):
        status, facts = session.probe("glyphs", face)
        session.log(f"{face}: resolved to {facts.get('face')}, {facts.get('drawn')} of {facts.get('of')} drawn")
        check(status == 0, f"{face} does not draw Chinese: {facts}")
    box = session.spawn("message-box", [session.config.wine, str(session.config.probe), "message"])
    poll("the message box", lambda: session.all_windows("^提示$"), 10)
    time.sleep(0.5)  # its text is drawn after it is mapped
    session.screenshot("message-box")
    check(box.alive(), "the message box went away")


# -- the countdown spine


@scenario("first_start")
def first_start(session):
    check(not session.config.data_folder.exists(), "the data folder was not wiped")
    check(not session.tray_icons(), "an icon was docked before the program started")
    check(session.run_value("Zarvel2") is None, "the run value was not wiped")
    program, window = session.started_window()

    x, y, width, height = session.geometry(window)
    session.log(f"window at {x},{y}, {width}x{height}, {session.prop(window, '_NET_WM_STATE').strip()}")
    check((width, height) == (414, 682), f"the window is {width}x{height}")
    check(abs(x - (SCREEN[0] - width) // 2) <= 1 and abs(y - (SCREEN[1] - height) // 2) <= 1,
          f"the window is at {x},{y}, not centred")
    check(session.on_top(window), "the window is not on top")
    # What the X side cannot tell: the Win32 styles themselves.
    status, facts = session.probe("window")
    session.log(f"Win32: {facts}")
    check(status == 0 and facts["caption"] == "Kelvara", f"no main window: {facts}")
    check((facts["client_width"], facts["client_height"]) == ("414", "682"), f"the client area is {facts}")
    check(facts["topmost"] == "1", "the window is not WS_EX_TOPMOST")
    check(facts["caption_bar"] == "0" and facts["frame"] == "0", f"the window has a border: {facts}")

    icons = poll("a docked tray icon", session.tray_icons, 10)
    session.log(f"tray icon {icons}")
    check(len(icons) == 1, f"{len(icons)} tray icons docked")

    first, _ = count_of(session, program)
    check(first["ID"] == "1", f"the row's ID is {first['ID']}")
    check(first["Today"] == day(0), f"Today is {first['Today']}, not {day(0)}")
    check(first["Settime"] == "120:00", f"Settime of a new store is {first['Settime']}")
    check(first["Code"].startswith("pbkdf2-sha256$"), "the store holds the parent password itself")
    check(seconds(first["Resttime"]) < seconds("120:00"), f"Resttime {first['Resttime']} does not count down")
    session.screenshot("first-start")
    check_hidden(session, session.config.data_folder)

    value = session.run_value("Zarvel2")
    session.log(f"run value: {value!r}")
    check(value is not None, "no run value Zarvel2 in the 32-bit view")
    check(value.strip('"') == wine_path(session.config.program.resolve()), f"the run value holds {value!r}")

    # A standard SQLCipher 3 file: the sqlcipher command opens it with the store password.
    session.kill_program(program, signal.SIGTERM)
    check(len(session.store.rows(passphrase=True)) == 1, "the store does not open with its password")


@scenario("second_copy")
def second_copy(session):
    # Wine starts a process in a few tenths of a second more than Linux.
    spine.second_copy(session, exit_within=3.0)
    check(len(session.tray_icons()) == 1, f"{len(session.tray_icons())} tray icons docked")


def kill_by_signal(session, program):
    session.kill_program(program)


def kill_by_taskkill(session, program):
    status, output = session.wine("taskkill", "/F", "/IM", "Zarvel2.exe")
    session.log(f"taskkill: status {status}, {output.strip()!r}")
    check(status == 0, f"taskkill failed: {output.strip()}")
    check(program.wait(5) is not None, "the program outlived taskkill /F")


KILL_CASES = {"signal": {"kill": kill_by_signal}, "taskkill": {"kill": kill_by_taskkill}}


@scenario("kill_and_restart", cases=KILL_CASES)
def kill_and_restart(session, kill):
    spine.kill_and_restart(session, kill)
    poll("the restarted program's tray icon", session.tray_icons, 10)
    session.screenshot("restarted")


HINT = re.compile(r"距离关机还有(\d+)分(\d+)秒")


def hint_seconds(session):
    """The remaining time the tray icon's hint shows, in seconds, or None."""
    _, facts = session.probe("tray-tips")
    match = HINT.fullmatch(facts.get("tip", ""))
    return int(match[1]) * 60 + int(match[2]) if match else None


@scenario("tray_hint")
def tray_hint(session):
    program, _ = session.started_window()
    icon = poll("a docked tray icon", session.tray_icons, 10)[0]
    _, _, row = session.store.wait_for_resttime(lambda rest: seconds(rest) <= seconds("119:57"), "119:57", 10)
    shown = poll("the remaining time as the icon's hint", lambda: hint_seconds(session), 5)
    session.log(f"hint {shown // 60}分{shown % 60}秒 after the store held {row['Resttime']}")
    check(abs(seconds(row["Resttime"]) - shown) <= 2, f"the hint shows {shown} s while the store holds {row['Resttime']}")
    later = poll("the hint to count down", lambda: (hint_seconds(session) or shown) < shown, 3)
    check(later, "the hint did not change")
    # The shell shows the hint when the pointer rests on the icon.
    x, y, width, height = session.geometry(icon)
    session.move_pointer(x + width // 2, y + height // 2)
    time.sleep(1.5)
    session.screenshot("tray-hint")
    check(program.alive(), "the program ended")


# -- a store from the Linux build

INTEROP = {"Today": day(0), "Settime": "045:00", "Resttime": "042:17"}


def store_by_sqlcipher(session):
    session.write_store(**INTEROP)


def store_by_linux_program(session):
    tool = session.config.linux_store_tool
    if tool is None or not tool.is_file():
        raise Skip(f"the Linux build's {tool} is not built: cmake --build --preset dev")
    # One start and one second of the Linux program over the prefix's C:\ProgramData.
    result = subprocess.run([str(tool), str(session.config.data_folder.parent)], capture_output=True, text=True,
                            timeout=30)
    session.log(f"{tool.name}: {result.stdout.strip()} {result.stderr.strip()}")
    check(result.returncode == 0 and result.stdout.split() == ["120:00", "119:59"],
          f"the Linux program did not count: {result.stdout} {result.stderr}")
    session.store.update(Settime=INTEROP["Settime"], Resttime=INTEROP["Resttime"])


@scenario("store_interop", cases={"sqlcipher_command": {"write": store_by_sqlcipher},
                                  "linux_program": {"write": store_by_linux_program}})
def store_interop(session, write):
    write(session)
    written = session.store.row()
    program, _ = session.started_window()
    _, stamp, resumed = session.store.wait_for_resttime(lambda rest: rest != INTEROP["Resttime"],
                                                        "the program's first write", 6)
    session.log(f"the Windows program wrote {resumed}")
    check(resumed["Resttime"] == "042:16", f"the count did not continue from 042:17: {resumed['Resttime']}")
    check(all(resumed[field] == written[field] for field in ("ID", "Today", "Code", "Settime")),
          f"the program changed the row: {written} -> {resumed}")
    count_of(session, program, since=stamp)


# -- the end of the day


TIME_UP_CASES = {
    # Two seconds left: the tick after the one that writes 000:00 powers off. Wine's start adds
    # up to three seconds before the first tick.
    "counting_down": {"rest": "000:02", "earliest": 2.5, "latest": 8.0},
    # Started on a day whose budget is used up: the first tick powers off.
    "at_start": {"rest": "000:00", "earliest": 0.5, "latest": 5.5},
}


@scenario("time_up", cases=TIME_UP_CASES)
def time_up(session, rest, earliest, latest):
    session.write_store(Today=day(0), Resttime=rest)
    spine.time_up(session, earliest, latest)


# -- the guard, a service of Wine's service manager

SERVICE_KEY = r"HKLM\System\CurrentControlSet\Services\kelvara-guard"
SERVICE_ALL = 0xF01FF
# Interactive users: the configuration, the status, the dependents, the DACL; nothing that stops,
# starts, changes or sends a control.
SERVICE_QUERY_ONLY = 0x0001 | 0x0004 | 0x0008 | 0x20000
FILE_ALL = 0x1F01FF
SDDL_SIDS = {"S-1-5-18": "SY", "S-1-5-32-544": "BA", "S-1-5-4": "IU"}


def descriptor_dacl(data):
    """(protected, [(ace type, flags, mask, sid)]) of a self-relative security descriptor."""
    import struct
    revision, _, control, _, _, _, dacl_at = struct.unpack_from("<BBHIIII", data, 0)
    check(revision == 1 and dacl_at, f"not a security descriptor with a DACL: {data[:20].hex()}")
    _, _, _, count, _ = struct.unpack_from("<BBHHH", data, dacl_at)
    aces, at = [], dacl_at + 8
    for _ in range(count):
        kind, flags, size, mask = struct.unpack_from("<BBHI", data, at)
        sid = data[at + 8:at + size]
        authority = int.from_bytes(sid[2:8], "big")
        subs = [str(struct.unpack_from("<I", sid, 8 + 4 * i)[0]) for i in range(sid[1])]
        aces.append((kind, flags, mask, SDDL_SIDS.get("-".join(["S-1", str(authority)] + subs), "?")))
        at += size
    return bool(control & 0x1000), aces


def service_state(session):
    status, output = session.wine("sc", "query", "kelvara-guard")
    match = re.search(r"STATE\s+:\s+\d+\s+(\w+)", output)
    return match[1] if status == 0 and match else None


def guard_log(session):
    path = session.config.prefix / "drive_c" / "ProgramData" / "kelvara-guard" / "guard.log"
    return path.read_text(errors="replace") if path.exists() else ""


def check_service_rights(session):
    status, output = session.wine("reg", "query", SERVICE_KEY, "/v", "Security")
    match = re.search(r"Security\s+REG_BINARY\s+([0-9A-Fa-f]+)", output)
    if status != 0 or not match:
        # Wine 8's SetServiceObjectSecurity answers TRUE and keeps nothing; the descriptor itself
        # is checked by the unit tests (GuardServiceRights), the rest needs a Windows machine.
        session.log("the service's DACL is not kept by this Wine: no Security value on its key")
        return
    protected, aces = descriptor_dacl(bytes.fromhex(match[1]))
    session.log(f"service DACL (protected {protected}): {[(sid, hex(mask)) for _, _, mask, sid in aces]}")
    check(protected, "the service's DACL inherits")
    check(sorted((sid, mask) for kind, _, mask, sid in aces if kind == 0) ==
          [("BA", SERVICE_ALL), ("IU", SERVICE_QUERY_ONLY), ("SY", SERVICE_ALL)], f"the service's DACL is {aces}")


def check_ledger_rights(session):
    folder = session.config.prefix / "drive_c" / "ProgramData" / "kelvara-guard"
    try:
        stored = os.getxattr(folder, "user.wine.sd")
    except OSError as error:
        session.log(f"the ledger folder's rights are not kept where Wine would keep them ({error})")
        return
    # Wine's attribute: a version byte, then the self-relative descriptor.
    protected, aces = descriptor_dacl(stored[1:])
    session.log(f"ledger folder DACL (protected {protected}): {[(sid, hex(mask)) for _, _, mask, sid in aces]}")
    check(protected, "the ledger folder's DACL inherits")
    check(sorted((sid, mask) for kind, _, mask, sid in aces if kind == 0) == [("BA", FILE_ALL), ("SY", FILE_ALL)],
          f"the ledger folder's DACL is {aces}")


def guard_counted(session, below, what, timeout):
    return poll(what, lambda: seconds(session.store.row()["Resttime"]) < below, timeout, interval=0.5)


@contextlib.contextmanager
def installed_guard(session):
    """The guard's service installed by kelvara-setup and running, over a counted session of the
    test build's own (Wine reports none); removed with its ledger at the end."""
    config = session.config
    if config.setup is None or not config.setup.is_file():
        raise Skip(f"{config.setup} is not built yet")
    config.sessions_file.write_text("1 1001 child active\n")
    try:
        # The parent's password is asked at installation: here the one the store was written with.
        status, output = session.wine(str(config.setup), "install", timeout=60, input=config.initial_password + "\n")
        session.log(f"kelvara-setup install: {status} {output.strip()!r}")
        check(status == 0, f"kelvara-setup install failed: {output}")
        check(poll("the service running", lambda: service_state(session) == "RUNNING", 10), "not running")
        yield
    finally:
        config.sessions_file.unlink(missing_ok=True)
        (session.artifacts / "guard.log").write_text(guard_log(session))
        status, output = session.wine(str(config.setup), "remove", timeout=60)
        session.log(f"kelvara-setup remove: {status} {output.strip()!r}")
    check(status == 0, f"kelvara-setup remove failed: {output}")
    check(service_state(session) is None, "the service is still there")
    shutil.rmtree(config.prefix / "drive_c" / "ProgramData" / "kelvara-guard", ignore_errors=True)


@scenario("guard_service")
def guard_service(session):
    config = session.config
    # 25 s left today.
    session.write_store(Today=day(0), Resttime="000:25")
    started = time.time()
    with installed_guard(session):
        check_service_rights(session)
        check_ledger_rights(session)

        # The real program counts beside the guard; killed, the guard counts on alone.
        program, _ = session.started_window()
        session.store.wait_for_resttime(lambda rest: seconds(rest) <= 22, "the count below 000:22", 10)
        session.kill_program(program)
        killed = seconds(session.store.row()["Resttime"])
        guard_counted(session, killed - 2, "the guard's count with the program gone", 8)
        session.log(f"the program killed at {killed} s; the guard counts on: {session.store.row()['Resttime']}")

        # A store with more time copied in over the store is put back. (Changed in place by
        # Linux's sqlcipher, the Windows guard's open file does not see it: their locks are apart.)
        copy = Store(session.tmp / "copy", config.store_password)
        copy.path.parent.mkdir()
        shutil.copy(session.store.path, copy.path)
        copy.update(Resttime="100:00")
        os.replace(copy.path, session.store.path)
        guard_counted(session, 30, "the raised count put back", 8)
        poll("the guard's word of what it put back", lambda: "put back: the count went up" in guard_log(session), 3)

        # At zero the guard powers off, through the recorder. A service's environment is the
        # service manager's: its recorder writes the build's own log.
        recorder = RecorderLog(config.recorder_dir / "calls.log")
        poweroff = poll("the guard's power-off",
                        lambda: [call for call in recorder.calls("poweroff") if call[0] >= started], 30, interval=0.5)
        session.log(f"power-off recorded: {poweroff}")
        poll("the guard's word of the power-off", lambda: "time is up: powering off" in guard_log(session), 3)

        # A killed guard comes back with the next program, and keeps its day: no new budget.
        session.wine("taskkill", "/F", "/IM", "kelvara-guard.exe")
        _quiet_kill(session)
        check(poll("the service restarted", lambda: service_state(session) == "RUNNING", 20), "not restarted")
        time.sleep(2)
        check(session.store.row()["Resttime"] == "000:00", f"the restart gave time: {session.store.row()}")
        check(guard_log(session).count("the ledger's day") >= 1, "the restarted guard did not take its ledger")


# -- the MSI

SAFE_BOOT_KEYS = [rf"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\SafeBoot\{mode}\kelvara-guard" for mode in ("Minimal", "Network")]
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def msi_property(msi, name):
    text = subprocess.run(["msiinfo", "export", str(msi), "Property"], capture_output=True, text=True,
                          check=True).stdout
    return dict(line.split("\t", 1) for line in text.splitlines()[3:])[name]


def msiexec(session, *argv):
    started = time.monotonic()
    status, output = session.wine("msiexec", *argv, "/qn", timeout=60)
    session.log(f"msiexec {' '.join(argv)}: {status} in {time.monotonic() - started:.1f} s {output.strip()!r}")
    return status


def installed_state(session):
    """What an installation leaves: its service's state, its safe-mode keys, its files, its entry
    in Apps & features (the version shown), its Start menu entry, its ledger. One Wine process
    asks the service manager and the registry."""
    drive = session.config.prefix / "drive_c"
    folder = drive / "Program Files" / "Kelvara"
    queries = [["sc", "query", "kelvara-guard"]] + [["reg", "query", key] for key in SAFE_BOOT_KEYS]
    queries.append(["reg", "query", UNINSTALL_KEY, "/s"])
    _, output = session.wine("cmd", "/c", *sum([["&", *query] for query in queries], [])[1:])
    state = re.search(r"STATE\s+:\s+\d+\s+(\w+)", output)
    return {
        "service": state[1] if state else None,
        "safe mode": [key.upper() in output.upper() for key in SAFE_BOOT_KEYS],
        "files": sorted(path.name for path in folder.glob("*")) if folder.is_dir() else [],
        "apps": re.findall(r"DisplayName\s+REG_SZ\s+Kelvara\s+DisplayVersion\s+REG_SZ\s+(\S+)", output),
        # Wine puts an all-users shortcut in the installing user's menu; Windows in ProgramData's.
        "menu": sorted({path.name for path in drive.glob("**/Start Menu/Programs/Kelvara/*.lnk")}),
        "ledger": (drive / "ProgramData" / "kelvara-guard" / "ledger").is_file(),
    }


@scenario("msi")
def msi(session):
    """The MSI installed with the parent's password (refused without one), upgraded with the ledger
    kept, removed with everything it made."""
    config = session.config
    for path in (config.msi, config.next_msi):
        if path is None or not path.is_file():
            raise Skip(f"{path} is not built yet")
    # A store from before the guard, with the program's first password: never the parent's.
    session.write_store(Today=day(0), Resttime="050:00")
    installed = {"service": "RUNNING", "safe mode": [True, True],
                 "files": ["README.md", "Zarvel2.exe", "kelvara-guard.exe", "kelvara-setup.exe", "kelvara.exe"],
                 "apps": ["2.1.0"], "menu": ["Kelvara read-me.lnk", "Kelvara.lnk"], "ledger": True}
    removed = {"service": None, "safe mode": [False, False], "files": [], "apps": [], "menu": [], "ledger": False}
    version = msi_property(config.msi, "ProductVersion")
    next_version = msi_property(config.next_msi, "ProductVersion")
    installed["apps"] = [version]
    code = msi_property(config.msi, "ProductCode")
    next_code = msi_property(config.next_msi, "ProductCode")
    try:
        check(msiexec(session, "/i", wine_path(config.msi)) != 0, "installed without the parent's password")
        check(installed_state(session) == removed, f"a refused installation left {installed_state(session)}")

        check(msiexec(session, "/i", wine_path(config.msi), "PARENTPASSWORD=4711") == 0, "not installed")
        poll("the service running", lambda: service_state(session) == "RUNNING", 10)
        check(installed_state(session) == installed, f"installed: {installed_state(session)}")
        poll("the guard on its pipe", lambda: answering_guard(session), 10, interval=0.5)
        status, out, err = parent_command(session, "give", "5", password="4711")
        check(status == 0, f"the parent's password was refused: {status} {out!r} {err!r}")

        # The upgrade as Windows runs it: the old version removed with UPGRADINGPRODUCTCODE set,
        # then the new one installed. (Wine's RemoveExistingProducts sets only REMOVE=ALL, so that
        # its one-step upgrade removes the ledger: that step is for a Windows machine.)
        check(msiexec(session, "/x", code, "REMOVE=ALL", f"UPGRADINGPRODUCTCODE={next_code}") == 0, "not removed")
        state = installed_state(session)
        check(state["service"] is None and state["ledger"], f"removed for an upgrade: {state}")
        check(msiexec(session, "/i", wine_path(config.next_msi)) == 0, "not upgraded")
        poll("the new service running", lambda: service_state(session) == "RUNNING", 10)
        check(installed_state(session) == dict(installed, apps=[next_version]), f"upgraded: {installed_state(session)}")
        poll("the new guard on its pipe", lambda: answering_guard(session), 10, interval=0.5)
        status, out, err = parent_command(session, "give", "5", password="4711")
        check(status == 0, f"the upgrade lost the parent's password: {status} {out!r} {err!r}")
        # Last, as a wrong password makes the next one wait.
        status, _, err = parent_command(session, "give", "5", password=config.initial_password)
        check(status == 3, f"the store's password gave time: {status} {err!r}")
    finally:
        (session.artifacts / "guard.log").write_text(guard_log(session))
        # Whichever version a failure left.
        statuses = [msiexec(session, "/x", product) for product in (next_code, code)]
    check(0 in statuses, "not removed")
    check(installed_state(session) == removed, f"removed: {installed_state(session)}")


@scenario("guard_planted_ledger")
def guard_planted_ledger(session):
    """A ledger folder that a user made before the installation (999 minutes, a verifier of the
    user's own password) is set aside, never read: the guard counts from the store. Wine keeps one
    owner for every file, and rights only as Unix modes: the planted folder tells itself by the
    reading it lets everyone do (0755), as a child's folder on Windows by its owner."""
    config = session.config
    program_data = config.prefix / "drive_c" / "ProgramData"
    folder = program_data / "kelvara-guard"
    folder.mkdir(parents=True, exist_ok=True)
    folder.chmod(0o755)
    planted = (f"Today={day(0)}\nCode=guard$00112233445566778899aabbccddeeff\nSettime=999:00\n"
               f"Resttime=999:00\nVerifier={password_hash('1234')}\nPlan=999,999,999,999,999,999,999\n"
               f"Exempt=\nDayEnds=0\n")
    (folder / "ledger").write_text(planted)
    session.write_store(Today=day(0), Resttime="000:40")
    try:
        with installed_guard(session):
            asides = poll("the planted folder set aside",
                          lambda: sorted(program_data.glob("kelvara-guard.aside-*")), 10)
            session.log(f"set aside: {[aside.name for aside in asides]}")
            check(len(asides) == 1 and (asides[0] / "ledger").read_text() == planted,
                  "the planted ledger is not kept aside as it was")
            # kelvara-setup set it aside (and said why) before it wrote the parent's password into
            # a ledger of its own.
            # The store's 40 seconds, not the planted 999 minutes.
            guard_counted(session, 38, "the guard's count from the store", 8)
            check(seconds(session.store.row()["Resttime"]) <= 40, f"the store was given time: {session.store.row()}")
            ledger = poll("the guard's own ledger", lambda: (folder / "ledger").is_file(), 10)
            check(ledger and "999:00" not in (folder / "ledger").read_text(), "the guard's ledger holds the plant")
            status, _, err = parent_command(session, "give", "5", password="1234")
            check(status == 3, f"the planted password gave time: {status} {err!r}")
    finally:
        for aside in program_data.glob("kelvara-guard.aside-*"):
            shutil.rmtree(aside, ignore_errors=True)


def _quiet_kill(session):
    """Ends every process of the prefix, as a crash of the whole session would; the persistent
    wineserver starts again with the next program."""
    env = session.env
    subprocess.run([session.config.wineserver, "-k"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    subprocess.run([session.config.wineserver, "-w"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    subprocess.run([session.config.wineserver, "-p"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


# -- the program and the guard service over the guard's pipe

ASKED = "已向家长申请更多时间，请等待回复"
PAUSED_HINT = "Kelvara已暂停"


def probed_windows(session, command):
    """What the probe says of the windows shown: [(key, class, text, (x, y, width, height))]."""
    status, output = session.wine(str(session.config.probe), command)
    check(status == 0, f"the probe's {command} failed: {output.strip()}")
    found = []
    for line in output.splitlines():
        key, _, value = line.partition("=")
        if key in ("window", "control"):
            kind, rest = value.split("|", 1)
            text, rect = rest.rsplit("|", 1)
            found.append((key, kind, text, tuple(int(n) for n in rect.split(","))))
    return found


def click(session, rect, button=1):
    """A click where a user's pointer would make it: in the middle of the rectangle."""
    x, y, width, height = rect
    session.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", str(button),
              check_status=True)


def window_control(session, kind, text=None):
    controls = [rect for _, found, shown, rect in probed_windows(session, "controls")
                if found == kind and (text is None or shown == text)]
    check(len(controls) == 1, f"{len(controls)} controls {kind} {text or ''} shown")
    return controls[0]


def message_box(session, caption):
    """The message box of that caption shown now: (its texts, its button), or None."""
    boxes, box = [], None
    for key, kind, text, rect in probed_windows(session, "windows"):
        if key == "window":
            box = [text, [], None] if kind == "#32770" and text == caption else None
            if box:
                boxes.append(box)
        elif box and kind == "Static" and text:
            box[1].append(text)
        elif box and kind == "Button":
            box[2] = rect
    return (boxes[0][1], boxes[0][2]) if boxes else None


def answered_by_box(session, text, what):
    """The program's message box "提示" says text; closed as a user closes it."""
    texts, button = poll(what, lambda: message_box(session, "提示"), 8, interval=0.3)
    session.log(f"the window says {texts}")
    check(text in texts, f"the message box says {texts}, not {text!r}")
    session.screenshot(what.replace(" ", "-"))
    click(session, button)
    poll("the message box to close", lambda: message_box(session, "提示") is None, 5, interval=0.3)


def guard_today(session):
    """The guard's view of today, asked as the program asks it: over the pipe, of the process
    that the service manager names the guard service's."""
    status, output = session.wine(str(session.config.pipe_client), "today")
    facts = dict(line.split("=", 1) for line in output.splitlines() if "=" in line)
    reports = [line for line in output.splitlines() if line.startswith("Kelvara:")]
    check(status == 0 and not reports, f"the pipe client: status {status}, {output.strip()}")
    return facts


def answering_guard(session):
    today = guard_today(session)
    return today if today.get("guard") == "1" else None


def ask_from_tray(session, icon):
    """The child's "申请更多时间" in the tray icon's menu: a right click on the icon, a click on its
    only item."""
    click(session, session.geometry(icon), button=3)
    menu = poll("the tray icon's menu", lambda: [rect for key, kind, _, rect in probed_windows(session, "windows")
                                                   if key == "window" and kind == "#32768"], 5, interval=0.3)
    session.screenshot("menu")
    click(session, menu[0])


@contextlib.contextmanager
def paused_by_client(session):
    """A window's pause taken over a connection of its own (as another copy of the program would),
    held until the block ends; the guard ends it with the connection."""
    client = session.spawn("pause-client", [session.config.wine, str(session.config.pipe_client), "pause"],
                           stdin=subprocess.PIPE)
    try:
        client.popen.stdin.write((session.config.initial_password + "\n").encode())
        client.popen.stdin.flush()
        said = lambda: Path(client.log_path).read_text(errors="replace")
        poll("the client's pause", lambda: "request=" in said() or not client.alive(), 10, interval=0.2)
        check("check=accepted" in said() and "paused=1" in said(), f"the client's pause: {said()}")
        yield
        # The end of its input ends the client, and with it its connection.
        client.popen.stdin.close()
        check(client.wait(5) == 0, f"the pause client: {said()}")
    finally:
        client.stop()


def parent_command(session, *argv, password=None):
    """kelvara.exe, the parent's command, with the password as a script gives it: one line of its
    standard input. Returns its status and what it printed."""
    started = time.monotonic()
    done = subprocess.run([session.config.wine, str(session.config.parent_command), *argv], env=session.env,
                          input=(password + "\n").encode() if password is not None else b"",
                          capture_output=True, timeout=30)
    out, err = done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
    session.log(f"kelvara {' '.join(argv)}: {done.returncode} in {time.monotonic() - started:.1f} s, "
                f"{out.strip()!r} {err.strip()!r}")
    return done.returncode, out, err


def hint_of(session):
    _, facts = session.probe("tray-tips")
    return facts.get("tip", "")


def follows_the_guard(session, what):
    """A pause that another connection takes reaches the window through its follow connection, and
    so does its end: the hint says so, and the count stands still and goes on with the guard's."""
    with paused_by_client(session):
        poll(f"the window to hear the pause ({what})", lambda: hint_of(session) == PAUSED_HINT, 5, interval=0.3)
        session.screenshot(f"paused-by-client-{what.replace(' ', '-')}")
        stamp = session.store.stamp()
    poll(f"the window to hear the pause's end ({what})", lambda: HINT.fullmatch(hint_of(session)), 5, interval=0.3)
    session.store.wait_for_resttime(lambda rest: True, "the count to go on", 5, since=stamp)


@scenario("guard_pipe")
def guard_pipe(session):
    config = session.config
    for tool in (config.pipe_client, config.parent_command):
        if tool is None or not tool.is_file():
            raise Skip(f"{tool} is not built yet")
    session.write_store(Today=day(0), Resttime="030:00")
    with installed_guard(session):
        # The guard's first sight of the store: the hash to its ledger, a token in the store. From
        # then on only the guard can tell the parent's password: the window asks it over the pipe.
        poll("the guard's token in the store", lambda: session.store.row()["Code"].startswith("guard$"), 10)
        program, _ = session.started_window()
        today = guard_today(session)
        session.log(f"the guard service's process {today.get('service_pid')} answers on the pipe: {today}")
        check(today.get("guard") == "1", f"the service's process does not serve the pipe: {today}")

        # The parent's pause in the window, with the password, pauses the guard too. Accepted, it
        # is the program's own server check passed; a failed one is a report line of the program,
        # which fails the scenario.
        click(session, window_control(session, "Edit"))
        session.x("xdotool", "type", "--delay", "30", config.initial_password, check_status=True)
        click(session, window_control(session, "KelvaraButton", "暂停"))
        poll("the guard's word of the pause", lambda: "paused by the parent" in guard_log(session), 5, interval=0.3)
        first = guard_today(session)
        stamp = session.store.stamp()
        time.sleep(2.5)
        second = guard_today(session)
        session.log(f"paused: the guard says {first} then {second}")
        check(first.get("paused") == "1" and second.get("paused") == "1", f"the guard is not paused: {second}")
        check(first["remaining"] == second["remaining"], f"the guard counted while paused: {first}, {second}")
        check(session.store.stamp() == stamp, "the store was written while paused")
        session.screenshot("paused")

        # Killed while paused, the program takes its pause along: the guard counts on.
        session.kill_program(program)
        poll("the guard's word of the pause's end",
             lambda: "the program that paused has gone" in guard_log(session), 5, interval=0.3)
        paused_at = int(second["remaining"])
        guard_counted(session, paused_at - 1, "the guard's count after the program that paused", 6)
        check(guard_today(session).get("paused") == "0", "the guard is still paused")

        # The child asks for more time from the tray: the guard opens a request.
        program, _ = session.started_window()
        icon = poll("a docked tray icon", session.tray_icons, 10)[0]
        ask_from_tray(session, icon)
        answered_by_box(session, ASKED, "asked")
        poll("the guard's word of the request", lambda: "asks for more time" in guard_log(session), 3, interval=0.3)
        today = guard_today(session)
        check(today.get("request") == "open", f"no open request: {today}")

        # The guard's news reaches the window: a pause taken and ended elsewhere.
        follows_the_guard(session, "first guard")

        # The guard goes and a new one comes (Wine keeps no failure actions: started again as the
        # service manager would); the program follows the new one and its calls reach it.
        old = today["service_pid"]
        session.wine("taskkill", "/F", "/IM", "kelvara-guard.exe")
        # Wine's service manager goes on saying RUNNING, with the process it started, of a service
        # whose process ended.
        poll("the guard gone from the pipe", lambda: guard_today(session).get("guard") == "0", 5, interval=0.3)
        status, output = session.wine("sc", "start", "kelvara-guard")
        session.log(f"sc start: {status} {output.strip()!r}")
        check(poll("the service running again", lambda: service_state(session) == "RUNNING", 10), "not restarted")
        today = poll("the new guard on the pipe", lambda: answering_guard(session), 10, interval=0.5)
        session.log(f"the new guard's process {today['service_pid']} (was {old}): {today}")
        check(today["service_pid"] != old, "the same process serves the pipe")
        follows_the_guard(session, "new guard")
        check(today.get("request") == "", f"the new guard has a request: {today}")
        ask_from_tray(session, icon)
        answered_by_box(session, ASKED, "asked the new guard")
        today = guard_today(session)
        check(today.get("request") == "open", f"the new guard has no open request: {today}")
        check(guard_log(session).count("asks for more time") == 2, "the new guard did not hear the request")

        # The parent answers with kelvara.exe over the pipe: the window says so, and the store's
        # count is 15 minutes higher. A wrong password is refused with 3.
        before = seconds(session.store.row()["Resttime"])
        started = time.monotonic()
        status, out, err = parent_command(session, "give", "15", password=config.initial_password)
        check(status == 0 and "gave 15 minutes more today" in out and "left today: " in out,
              f"kelvara give 15: {status} {out!r} {err!r}")
        answered_by_box(session, "家长多给了15分钟", "given")
        _, _, row = session.store.wait_for_resttime(lambda rest: seconds(rest) > before + 60, "the 15 minutes",
                                                    5)
        elapsed = time.monotonic() - started
        raised = seconds(row["Resttime"]) - before
        session.log(f"the store's count {before} s -> {row['Resttime']} in {elapsed:.1f} s")
        check(15 * 60 - elapsed - 2 <= raised <= 15 * 60, f"the count went up {raised} s, not 15 minutes")
        status, out, _ = parent_command(session, "status")
        check(status == 0 and "request: given 15 minutes" in out, f"kelvara status: {status} {out!r}")
        status, out, err = parent_command(session, "give", "5", password="1")
        check(status == 3 and "wrong password" in err, f"kelvara give with a wrong password: {status} {err!r}")
        check(program.alive(), "the program ended")


@scenario("parent_command")
def parent_command_set(session):
    """kelvara.exe has the Linux command's set against the real guard service: the week's plan read
    and set, the history, an account that is none, a new password. No program window: the guard
    alone."""
    config = session.config
    if config.parent_command is None or not config.parent_command.is_file():
        raise Skip(f"{config.parent_command} is not built yet")
    session.write_store(Today=day(0), Resttime="030:00")
    with installed_guard(session):
        poll("the guard's token in the store", lambda: session.store.row()["Code"].startswith("guard$"), 10)
        status, out, err = parent_command(session, "plan")
        check(status == 0 and len(re.findall(r"^(mon|tue|wed|thu|fri|sat|sun) +\d+ min", out, re.M)) == 7
              and "(today)" in out, f"kelvara plan: {status} {out!r} {err!r}")
        status, out, err = parent_command(session, "plan", "45", "sat,sun", password=config.initial_password)
        check(status == 0 and "sat   45 min" in out and "sun   45 min" in out and "left today: " in out,
              f"kelvara plan 45 sat,sun: {status} {out!r} {err!r}")
        status, out, _ = parent_command(session, "status")
        check(status == 0 and "sat 45, sun 45" in out, f"kelvara status after the plan: {status} {out!r}")
        status, out, err = parent_command(session, "history", "3")
        check(status == 0 and out.startswith("day ") and f"\n{day(0)} " in out,
              f"kelvara history 3: {status} {out!r} {err!r}")
        status, _, err = parent_command(session, "exempt", "no-such-account-of-kelvara",
                                        password=config.initial_password)
        check(status == 2 and "no account on this machine is named" in err, f"kelvara exempt: {status} {err!r}")
        done = subprocess.run([config.wine, str(config.parent_command), "password"], env=session.env,
                              input=f"{config.initial_password}\n4321\n4321\n".encode(), capture_output=True,
                              timeout=30)
        session.log(f"kelvara password: {done.returncode} {done.stdout!r} {done.stderr!r}")
        check(done.returncode == 0 and b"the parent password is changed" in done.stdout,
              f"kelvara password: {done.returncode} {done.stderr!r}")
        status, out, err = parent_command(session, "give", "5", password="4321")
        check(status == 0 and "gave 5 minutes more today" in out, f"kelvara give with the new password: {status} {err!r}")


# -- running


def config_from(arguments):
    def path(text):
        return Path(text).absolute() if text else None

    return WineConfig(program=path(arguments.program), probe=path(arguments.probe), wine=arguments.wine,
                      wineserver=arguments.wineserver, prefix=path(arguments.prefix),
                      recorder_dir=path(arguments.recorder_dir), artifacts=path(arguments.artifacts),
                      poweroff_command=arguments.poweroff_command,
                      wake_screen_command=arguments.wake_screen_command,
                      store_password=os.environ.get("KELVARA_E2E_STORE_PASSWORD", "brqzt_wn"),
                      initial_password=os.environ.get("KELVARA_E2E_INITIAL_PASSWORD", "580917"),
                      linux_store_tool=path(arguments.linux_store_tool), setup=path(arguments.setup),
                      sessions_file=path(arguments.sessions_file), pipe_client=path(arguments.pipe_client),
                      parent_command=path(arguments.parent_command), msi=path(arguments.msi),
                      next_msi=path(arguments.next_msi))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prepare-prefix", action="store_true", help="make the Wine prefix and set its fonts")
    for option in ("program", "probe", "wine", "wineserver", "prefix", "recorder-dir", "artifacts",
                   "poweroff-command", "wake-screen-command", "linux-store-tool", "setup", "sessions-file",
                   "pipe-client", "parent-command", "msi", "next-msi"):
        parser.add_argument(f"--{option}")
    if "--prepare-prefix" in sys.argv:
        config = config_from(parser.parse_args())
        prepare_prefix(config)
        return 0
    arguments = SCENARIOS.parse(parser)
    if arguments.list:
        return SCENARIOS.list()
    config = config_from(arguments)
    config.check_safe()
    if arguments.name not in WITHOUT_PROGRAM and not config.program.is_file():
        print(f"SKIPPED: {config.program} is not built yet")
        return SKIPPED
    return SCENARIOS.run(arguments, lambda name: WineSession(config, name), config.artifacts)


if __name__ == "__main__":
    # A time-out's SIGTERM unwinds the session, so that what it started is ended.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
