"""End-to-end scenarios of the Windows program under Wine: its window and tray icon on an X display
of their own, its store read with the Linux sqlcipher command, its run value with Wine's reg.

    scenarios.py --list
    scenarios.py --prepare-prefix --prefix ... (makes the shared Wine prefix and sets its fonts)
    scenarios.py NAME --program ... (the arguments CMake passes; see CMakeLists.txt)

Exit status: 0 passed, 1 failed, 77 skipped (the program is not built yet)."""

import argparse
import errno
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import (LINKED_FACES, REPLACED_FACES, WineConfig, WineSession, prepare_prefix,  # noqa: E402
                          wine_path)
from harness import SCREEN, SKIPPED, Failure, Scenarios, Skip, check, day, poll, seconds  # noqa: E402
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
                      linux_store_tool=path(arguments.linux_store_tool))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prepare-prefix", action="store_true", help="make the Wine prefix and set its fonts")
    for option in ("program", "probe", "wine", "wineserver", "prefix", "recorder-dir", "artifacts",
                   "poweroff-command", "wake-screen-command", "linux-store-tool"):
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
