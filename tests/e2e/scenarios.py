"""End-to-end scenarios: the real program under Xvfb, its store read with the sqlcipher command.

    scenarios.py --list
    scenarios.py [--run-pending] NAME --program ... (the arguments CMake passes; see CMakeLists.txt)

Exit status: 0 passed, 1 failed, 77 skipped."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
from harness import SCREEN, Config, Failure, OutputLines, Scenarios, Session, Skip, StoreError, check, day, gvariant_strings, poll, seconds
import spine

SCENARIOS = Scenarios()
scenario = SCENARIOS.scenario


def started_window(session):
    return session.started_window()


# -- the countdown spine


@scenario("first_start")
def first_start(session):
    check(not session.config.data_folder.exists(), "the data folder was not wiped")
    program, window = started_window(session)
    check(session.store.exists(), "no store after the window was shown")

    # Both readings right after the program's write of a second.
    t1, stamp, first = session.store.wait_for_resttime(lambda rest: rest != "120:00", "the first second", 5)
    check(first["ID"] == "1", f"the row's ID is {first['ID']}")
    check(first["Today"] == day(0), f"Today is {first['Today']}, not {day(0)}")
    check(first["Settime"] == "120:00", f"Settime of a new store is {first['Settime']}")
    check(first["Code"] and first["Code"] != session.config.initial_password,
          "the store holds the parent password itself")
    check(seconds("120:00") - seconds(first["Resttime"]) <= t1 - program.started,
          f"Resttime {first['Resttime']} is ahead of the time the program has run")
    session.screenshot("first-start")

    # Read again a couple of seconds later: the store follows the count second by second.
    t2, _, second = session.store.wait_for_resttime(
        lambda rest: t1 + 2 <= time.time(), "two more seconds", 6, since=stamp)
    counted = seconds(first["Resttime"]) - seconds(second["Resttime"])
    elapsed = t2 - t1
    session.log(f"Resttime {first['Resttime']} -> {second['Resttime']}: {counted} s counted in {elapsed:.2f} s")
    check(abs(counted - elapsed) <= 0.6, f"the store counted {counted} s in {elapsed:.2f} s")

    # A standard SQLCipher 3 file: the sqlcipher command opens it with the store password.
    session.kill_program(program, signal.SIGTERM)
    check(len(session.store.rows(passphrase=True)) == 1, "the store does not open with its password")


@scenario("second_copy")
def second_copy(session):
    spine.second_copy(session, exit_within=2.0)


@scenario("kill_and_restart")
def kill_and_restart(session):
    spine.kill_and_restart(session, lambda session, program: session.kill_program(program))


ROLLOVER_CASES = {
    "yesterday": {"offset": -1, "rolls_over": True},
    "tomorrow": {"offset": 1, "rolls_over": True},  # the clock was set back
    "same_day": {"offset": 0, "rolls_over": False},
}


@scenario("day_rollover", cases=ROLLOVER_CASES)
def day_rollover(session, offset, rolls_over):
    session.make_store(Today=day(offset), Settime="045:00", Resttime="010:00")
    program, _ = started_window(session)
    _, _, row = session.store.wait_for_resttime(lambda rest: True, "the first write", 6)
    session.log(f"after the start: {row}")
    check(row["Today"] == day(0), f"Today is {row['Today']}, not {day(0)}")
    check(row["Settime"] == "045:00", f"Settime changed to {row['Settime']}")
    start = seconds("045:00" if rolls_over else "010:00")
    left = seconds(row["Resttime"])
    ran = time.time() - program.started
    check(start - ran - 1 <= left <= start, f"Resttime {row['Resttime']} does not count down from {start // 60:03d}:00")


HIDE_CASES = {
    "unmapped": {"hide": "windowunmap"},
    "minimised": {"hide": "windowminimize"},
}


@scenario("one_minute_warning", cases=HIDE_CASES)
def one_minute_warning(session, hide):
    session.make_store(Resttime="001:03")
    session.move_pointer(640, 450)
    program, window = started_window(session)
    # The parent hid the window.
    session.x("xdotool", hide, window, check_status=True)
    poll("the window to be hidden", lambda: session.map_state(window) == "IsUnMapped", 3)
    _, row = session.store.row_after_write(None, 3)
    check(seconds(row["Resttime"]) > 60, "the warning came before the window could be hidden")
    check(not session.recorder.calls("wake-screen"), "the screen was woken before the warning")

    # A slow reader may see a later second first: the tests compare, never wait for one text.
    warned, _, _ = session.store.wait_for_resttime(lambda rest: seconds(rest) <= 60, "001:00", 10)
    try:
        shown = poll("the window to come back on top",
                     lambda: session.map_state(window) == "IsViewable" and session.on_top(window) and time.time(), 3.5)
    finally:
        session.log(f"window {window}: {session.map_state(window)}, {session.prop(window, '_NET_WM_STATE').strip()}")
    session.log(f"window back on top {shown - warned:.2f} s after 001:00")
    session.screenshot("one-minute-warning")
    check(session.pointer() == (120, 120), f"the pointer is at {session.pointer()}")
    calls = session.recorder.calls("wake-screen")
    check(len(calls) == 1, f"wake-screen was called {len(calls)} times")

    # It warns once: the next seconds bring no more calls.
    session.store.wait_for_resttime(lambda rest: seconds(rest) <= 58, "000:58", 5)
    check(len(session.recorder.calls("wake-screen")) == 1, "wake-screen was called again")
    check(not session.recorder.calls("poweroff"), "poweroff was called")
    check(program.alive(), "the program ended")


TIME_UP_CASES = {
    # Two seconds left: the tick after the one that writes 000:00 powers off.
    "counting_down": {"rest": "000:02", "earliest": 2.5, "latest": 5.0},
    # Started on a day whose budget is used up: the first tick powers off.
    "at_start": {"rest": "000:00", "earliest": 0.5, "latest": 2.5},
}


@scenario("time_up", cases=TIME_UP_CASES)
def time_up(session, rest, earliest, latest):
    session.make_store(Resttime=rest)
    spine.time_up(session, earliest, latest)


@scenario("window_geometry")
def window_geometry(session):
    _, window = started_window(session)
    x, y, width, height = session.geometry(window)
    session.log(f"window at {x},{y}, {width}x{height}")
    check((width, height) == (414, 682), f"the client area is {width}x{height}")
    check(abs(x - (SCREEN[0] - width) // 2) <= 1 and abs(y - (SCREEN[1] - height) // 2) <= 1,
          f"the window is at {x},{y}, not centred")
    check("= 0, 0, 0, 0" in session.prop(window, "_NET_FRAME_EXTENTS"), "the window manager gave it a frame")
    check(session.on_top(window), "the window is not on top")


# -- the store shared with a reader, the tray, the parent lock, autostart


@scenario("concurrent_reader")
def concurrent_reader(session):
    # A parent reads the store with the sqlcipher command, as the README shows, while it counts.
    program, _ = started_window(session)
    t1, _, first = session.store.wait_for_resttime(lambda rest: rest != "120:00", "the first second", 5)
    reads = 0
    while time.time() < t1 + 6:
        try:
            session.store.rows(passphrase=True)
            reads += 1
        except StoreError:
            pass  # the reader may meet the program's lock; the program must not fail on the reader's
    t2, _, last = session.store.wait_for_resttime(lambda rest: True, "the next second", 3)
    session.log(f"{reads} reads; Resttime {first['Resttime']} -> {last['Resttime']} in {t2 - t1:.2f} s")
    check(not session.errors_of(program), f"the program reported {session.errors_of(program)[:3]}")
    check(abs(seconds(first["Resttime"]) - seconds(last["Resttime"]) - (t2 - t1)) <= 1.1,
          "the count did not go on while the store was read")


@scenario("tray_hint")
def tray_hint(session):
    program, _ = started_window(session)
    session.store.wait_for_resttime(lambda rest: seconds(rest) <= seconds("119:57"), "119:57", 10)
    hints = poll("a tray item with the remaining time as its hint",
                 lambda: [text for text in session.tray_tooltips() if re.fullmatch(r"距离关机还有119分5\d秒", text)], 5)
    session.log(f"tray hint: {hints[0]}")


def lock_window(session):
    """The program started with its window reachable as a user reaches it."""
    import accessibility  # needs python3-gi and the AT-SPI bindings; only these scenarios use them

    accessibility.start_accessibility_bus(session)
    program, _ = started_window(session)
    return program, accessibility.Window(session, program)


@scenario("parent_lock.pause_and_resume")
def parent_lock_pause_and_resume(session):
    program, ui = lock_window(session)
    code = ui.password_field("Edit_code", "在这输入密码停止关机")
    pause = ui.button("暂停")

    right = session.config.initial_password
    ui.type_into(code, str((int(right) + 1) % 10 ** len(right)).zfill(len(right)))
    ui.click(pause)
    ui.message_box("错误")
    session.screenshot("wrong-password")
    ui.close_message_box("错误")
    _, stamp, row = session.store.wait_for_resttime(lambda rest: True, "the count to go on", 3)

    ui.type_into(code, session.config.initial_password)
    ui.click(pause)
    poll("the paused hint", lambda: "Kelvara已暂停" in session.tray_tooltips(), 3)
    check(not ui.message_boxes("错误"), "the right password was refused")
    # Paused: nothing is written and the display stands still.
    paused_stamp, paused = session.store.stamp(), session.store.row()["Resttime"]
    shown = ui.display_text()
    time.sleep(2.5)
    check(session.store.stamp() == paused_stamp, "the store was written while paused")
    check(ui.display_text() == shown, f"the display moved from {shown} to {ui.display_text()} while paused")
    session.log(f"paused at {paused}")

    ui.click(ui.button("开始倒计时"))
    _, _, resumed = session.store.wait_for_resttime(lambda rest: seconds(rest) < seconds(paused), "the count to resume", 3)
    check(seconds(paused) - seconds(resumed["Resttime"]) == 1, f"resumed at {resumed['Resttime']} after {paused}")
    check(ui.character_count(code) == 0, "resuming did not clear the password field")


BUDGETS = ["30", "45", "60", "75", "90", "105", "120"]


def pick_budget(session, ui, minutes):
    def budget_field():
        fields = [node for node in ui.find(role="text|label|spin button") if re.fullmatch(r"\d{2,3}", ui.text(node))]
        return fields[0] if len(fields) == 1 else None

    field = poll("the budget field", budget_field, 3)
    arrow = ui.button("▲")
    poll("the budget picker to be unlocked", lambda: ui.enabled(arrow), 3)
    ui.click(arrow)
    entry = ui.item(minutes, timeout=1)
    if entry is not None:
        ui.click(entry)
    else:
        # A pop-up window is not in the accessibility tree: its entries lie below the budget
        # field, 50 high, in the order of BUDGETS.
        x, y, _, height = ui.extents(field)
        ui.click_at(x + 40, y + height - 1 + 50 * BUDGETS.index(minutes) + 25)
    poll(f"{minutes} in the budget field", lambda: ui.text(field) == minutes, 3)


def save_budget(session, ui, minutes):
    """Unlocks the settings with the parent's password, picks a budget and saves; the saved box is up."""
    ui.click(ui.tab("设置"))
    ui.type_into(ui.password_field("Edit_code_set", "在这输入密码开启设置"), session.config.initial_password)
    ui.key("Tab")
    pick_budget(session, ui, minutes)
    save = ui.button("保存")
    poll("the save button to be unlocked", lambda: ui.enabled(save), 3)
    ui.click(save)
    ui.message_box("提示")


@scenario("parent_lock.save_budget")
def parent_lock_save_budget(session):
    program, ui = lock_window(session)
    save_budget(session, ui, "45")
    session.screenshot("saved")
    # The box has no loop of its own: the new count may have begun behind it.
    row = session.store.row()
    check(row["Settime"] == "045:00" and 0 <= seconds("045:00") - seconds(row["Resttime"]) <= 2,
          f"the store holds {row['Settime']}, {row['Resttime']}")
    ui.close_message_box("提示")

    shown = poll("the display to show the new budget",
                 lambda: ui.display_text() in ("045:00", "044:59") and ui.display_text(), 3)
    poll(f"the display to count down from {shown}", lambda: seconds(ui.display_text()) < seconds(shown), 2.5)
    _, _, row = session.store.wait_for_resttime(lambda rest: rest != "045:00", "the new count in the store", 3)
    check(row["Settime"] == "045:00", f"Settime is {row['Settime']}")
    check(0 < seconds("045:00") - seconds(row["Resttime"]) <= 3, f"the count restarted at {row['Resttime']}")


@scenario("autostart.own_entry")
def autostart_own_entry(session):
    program, _ = started_window(session)
    entry = session.config.autostart_dir / "Zarvel2.desktop"
    poll("the autostart entry", entry.is_file, 5)
    result = session.run("desktop-file-validate", str(entry))
    report = (result.stdout + result.stderr).strip()
    check(result.returncode == 0 and not report, f"desktop-file-validate: {report}")
    execs = [exec_program(line) for line in re.findall(r"^Exec=(.*)$", entry.read_text(), re.M)]
    check(execs == [str(session.config.program.resolve())], f"the entry runs {execs}")


def exec_program(value):
    """The program of a desktop entry's Exec value: one argument, quoted or not."""
    value = value.replace("%%", "%")
    if not value.startswith('"'):
        return value.split(" ")[0]
    return re.sub(r'\\([\\"`$])', r"\1", value[1:value.rindex('"')])


@scenario("autostart.previous_version_retired")
def autostart_previous_version_retired(session):
    # The previous version: a process named Zarvel and its autostart entry.
    folder = session.tmp / "previous"
    folder.mkdir()
    executable = folder / "Zarvel"
    executable.write_bytes(Path("/bin/sleep").read_bytes())
    executable.chmod(0o755)
    previous = session.spawn("Zarvel", [str(executable), "600"])
    session.config.autostart_dir.mkdir(parents=True, exist_ok=True)
    planted = session.config.autostart_dir / "Zarvel.desktop"
    planted.write_text(f"[Desktop Entry]\nType=Application\nName=Zarvel\nExec={executable}\n")

    program, _ = started_window(session)
    poll("the previous version's process to end", lambda: not previous.alive(), 5)
    poll("the previous version's entry to go", lambda: not planted.exists(), 5)
    poll("the previous version's executable to be deleted", lambda: not executable.exists(), 5)
    check((session.config.autostart_dir / "Zarvel2.desktop").is_file(), "no own autostart entry")
    check(program.alive(), "retiring the previous version ended the program itself")


# -- faults that must not stop the limit


def hold_shared_lock(path):
    """What any reader of the store can do: hold SQLite's shared lock on it. Returns the open file;
    the lock goes when it is closed."""
    import fcntl

    pending_byte = 0x40000000
    file = open(path, "rb+")
    fcntl.lockf(file, fcntl.LOCK_SH, 510, pending_byte + 2, 0)
    return file


def counting_hint(session, pattern, timeout):
    return poll(f"a tray hint like {pattern}",
                lambda: [text for text in session.tray_tooltips() if re.fullmatch(pattern, text)], timeout)


@scenario("store_locked.at_zero")
def store_locked_at_zero(session):
    # A reader holds the store's lock from four seconds before the end: no write gets through, and
    # the count, its box and the power-off go on regardless.
    session.make_store(Resttime="000:04")
    lock = hold_shared_lock(session.store.path)
    try:
        program = session.start_program()
        program.errors_expected = True
        poweroff = poll("the power-off command", lambda: session.recorder.calls("poweroff"), 9)
        delay = poweroff[0][0] - program.started
        session.log(f"power-off {delay:.2f} s after the start, the store locked throughout")
        check(delay <= 7, f"power-off came {delay:.2f} s after the start")
        check(any("database is locked" in line for line in session.errors_of(program)),
              f"the failed writes were not reported: {session.errors_of(program)[:3]}")
        check(len(session.windows(program)) >= 2, "no box says that the store could not be written")
        session.screenshot("locked-store-time-up")
    finally:
        lock.close()
    check(session.store.row()["Resttime"] == "000:04", "a write got through the lock")


def spoil_not_a_database(session):
    session.store.path.write_bytes(b"family photos\n" * 100)


def spoil_journal_link(session):
    # Another user's link at the journal, pointing at a file of the parent's.
    victim = session.tmp / "parents-notes.txt"
    victim.write_text("homework plan\n")
    session.store.journal.unlink(missing_ok=True)
    session.store.journal.symlink_to(victim)
    return victim


def spoil_store_link(session):
    # A link at the store that points where the program would create a database.
    target = session.tmp / "elsewhere.sdb"
    session.store.path.unlink()
    session.store.path.symlink_to(target)
    return target


BAD_STORE_CASES = {
    "not_a_database": {"spoil": spoil_not_a_database, "cause": "is not a database"},
    "journal_link": {"spoil": spoil_journal_link, "cause": "set.sdb-journal is not a regular file"},
    "store_link": {"spoil": spoil_store_link, "cause": "set.sdb is not a regular file"},
}


@scenario("bad_store", cases=BAD_STORE_CASES)
def bad_store(session, spoil, cause):
    session.make_store(Resttime="005:00")
    outside = spoil(session)
    before = {path: (path.read_bytes() if path.exists() else None)
              for path in (session.store.path, outside) if path is not None}
    program, window = started_window(session)
    program.errors_expected = True
    report = poll("the store's report", lambda: [line for line in session.errors_of(program) if cause in line], 10)
    session.log(report[0])
    check(str(session.store.path) in report[0] and "repair or delete" in report[0], f"the report says: {report[0]}")
    poll("a box with the report over the window", lambda: len(session.windows(program)) >= 2, 5)
    check(session.map_state(window) == "IsViewable", "the window is not shown with the report")
    # Today's full budget counts down, without the store.
    hint = counting_hint(session, r"距离关机还有119分5\d秒", 6)
    session.log(f"counting without the store: {hint[0]}")
    session.screenshot("bad-store")
    check(program.alive(), "the program ended")
    session.kill_program(program)
    for path, content in before.items():
        check((path.read_bytes() if path.exists() else None) == content, f"{path} was changed")


@scenario("store_emptied")
def store_emptied(session):
    # An empty file at the store (a first start cut off, or anyone's ": > set.sdb") is a new store.
    session.make_store(Resttime="005:00")
    session.store.path.write_bytes(b"")
    program, _ = started_window(session)
    _, stamp, row = session.store.wait_for_resttime(lambda rest: rest != "120:00", "the new store's count", 8)
    check(seconds(row["Resttime"]) >= seconds("119:50"), f"the new store counts from {row['Resttime']}")
    check(not session.errors_of(program), f"the program reported {session.errors_of(program)[:3]}")

    # Emptied again while it counts: the program puts its row back with the count as it stands.
    session.store.path.write_bytes(b"")
    _, _, restored = session.store.wait_for_resttime(lambda rest: True, "the restored row", 5)
    check(seconds(restored["Resttime"]) <= seconds(row["Resttime"]), f"the count went up to {restored['Resttime']}")


@scenario("autostart.report_over_the_window")
def autostart_report_over_the_window(session):
    # The autostart entry cannot be written: the report comes with the window and the icon shown,
    # and the count runs behind it.
    session.config.autostart_dir.parent.mkdir(parents=True, exist_ok=True)
    if session.config.autostart_dir.is_dir():
        import shutil

        shutil.rmtree(session.config.autostart_dir)
    session.config.autostart_dir.write_text("not a folder\n")
    try:
        program = session.start_program()
        program.errors_expected = True
        report = poll("the autostart report",
                      lambda: [line for line in session.errors_of(program) if "Failed to set data for 'Zarvel2'" in line], 20)
        session.log(report[0])
        windows = poll("the box and the window", lambda: len(session.windows(program)) >= 2 and session.windows(program), 5)
        check(all(session.map_state(window) == "IsViewable" for window in windows), "a window is not shown")
        counting_hint(session, r"距离关机还有119分5\d秒", 6)
        session.screenshot("autostart-report")
    finally:
        session.config.autostart_dir.unlink(missing_ok=True)


# -- honest time


@scenario("stopped_program")
def stopped_program(session):
    # kill -STOP for half a minute: the stopped seconds are taken off at once when it goes on.
    session.make_store(Resttime="000:20")
    program, _ = started_window(session)
    session.store.wait_for_resttime(lambda rest: seconds(rest) <= 18, "a few seconds of counting", 6)
    os.kill(program.pid, signal.SIGSTOP)
    session.log("stopped the program")
    time.sleep(30)
    check(not session.recorder.calls("poweroff"), "powered off while stopped")
    resumed = time.time()
    os.kill(program.pid, signal.SIGCONT)
    poweroff = poll("the power-off after the stall", lambda: session.recorder.calls("poweroff"), 5)
    delay = poweroff[0][0] - resumed
    session.log(f"power-off {delay:.2f} s after the program went on")
    check(delay <= 2.5, f"power-off came {delay:.2f} s after the program went on")
    check(session.store.row()["Resttime"] == "000:00", f"the store holds {session.store.row()['Resttime']}")


# -- with the guard: its private system bus and logind stand-in, the real program beside it


class guarded:
    """The guard on a private system bus with one active graphical session, over this build's data
    folder and recorder; the programs started inside the block reach it."""

    def __init__(self, session, own_session=False):
        """own_session: a session of the account the test runs in, beside the child's."""
        if session.config.guard is None:
            raise Skip("no guard in this build")
        sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
        from guard_rig import GuardRig, Session as Logon  # needs python3-dbus and python3-dbusmock

        folder = session.tmp / "guard"
        folder.mkdir()
        self.session = session
        self.rig = GuardRig(folder, str(session.config.guard), str(session.config.guard_bus_config),
                            session.config.data_folder, session.recorder.path)
        self.logon = Logon
        self.own_session = own_session

    def __enter__(self):
        try:
            self.rig.start_bus()
            self.rig.add_session(0, self.logon("x11"))
            if self.own_session:
                self.add_own_session()
            self.rig.start_guard()
            self.rig.wait_for_guard_on_bus()
        except BaseException:
            self.rig.stop_all()
            raise
        self.session.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.rig.address
        self.session.log("the guard is on its bus")
        return self.rig

    def add_own_session(self):
        # The rig's own sessions belong to its children's accounts, from uid 1000 on.
        import dbus
        import pwd
        from guard_rig import LOGIND, MANAGER, MOCK, SESSION

        rig, uid = self.rig, os.getuid()
        path = rig.logind.AddSession("own", "seat0", dbus.UInt32(uid), pwd.getpwuid(uid).pw_name, True,
                                     dbus_interface=MOCK)
        rig.bus.get_object(LOGIND, path).UpdateProperties(
            SESSION, {"Type": "x11", "Remote": False, "Class": "user", "TTY": ""}, dbus_interface=MOCK)
        rig.logind.EmitSignal(MANAGER, "SessionNew", "so", ["own", path], dbus_interface=MOCK)

    def __exit__(self, *exc):
        shutil.copy(self.rig.tmp / "guard.log", self.session.artifacts / "guard.log")
        self.rig.stop_all()
        return False


# Past the guard's margin: a count that went on in the store, or one that should have, shows by then.
GUARD_MARGIN_SECONDS = 3


@scenario("guard.program_stopped")
def guard_program_stopped(session):
    # kill -STOP, and never SIGCONT: the guard counts on and powers off, 5 s after the program's turn.
    session.make_store(Resttime="000:12")
    with guarded(session) as rig:
        program, _ = started_window(session)
        session.store.wait_for_resttime(lambda rest: seconds(rest) <= 10, "the program's count", 6)
        os.kill(program.pid, signal.SIGSTOP)
        stopped, left = time.time(), seconds(session.store.row()["Resttime"])
        session.log(f"stopped the program at {left} s")
        poweroff = poll("the guard's power-off", lambda: session.recorder.calls("poweroff"), 30)
        session.log(f"power-off {poweroff[0][0] - stopped:.1f} s after the program stopped")
        check(session.store.row()["Resttime"] == "000:00", f"the store holds {session.store.row()['Resttime']}")
        check(poweroff[0][0] - stopped >= left + 5 - 1.5, "the guard powered off before the program's turn")
        check("counted by: the guard" in rig.status(), f"the status says {rig.status()}")
        os.kill(program.pid, signal.SIGCONT)


@scenario("guard.poweroff_refused")
def guard_poweroff_refused(session):
    # The program's power-off fails, as polkit refuses one while another user is logged on: its
    # recorder cannot write. The guard's own, 5 s later, is the one in the log.
    session.make_store(Resttime="000:06")
    with guarded(session):
        session.env["KELVARA_RECORDER_LOG"] = str(session.tmp / "refused" / "calls.log")
        started_window(session)
        _, _, row = session.store.wait_for_resttime(lambda rest: rest == "000:01", "the count's last second", 10)
        last_second = time.time()
        poweroff = poll("the guard's power-off", lambda: session.recorder.calls("poweroff"), 15)
        session.log(f"power-off {poweroff[0][0] - last_second:.1f} s after the store held 000:01")
        check(poweroff[0][0] - last_second >= 5, "the guard did not leave the program its turn")
        check(len(session.recorder.calls("poweroff")) == 1, f"powered off {session.recorder.calls('poweroff')}")
        check(not (session.tmp / "refused").exists(), "the program's power-off was recorded")


def guard_took_the_password(session):
    # The guard's first sight of the store: the hash goes to root's ledger, a token stays. The
    # window started after it checks a typed password by asking the guard.
    poll("the guard's token in the store", lambda: session.store.row()["Code"].startswith("guard$"), 5)


@scenario("guard.parent_pause")
def guard_parent_pause(session):
    session.make_store(Resttime="010:00")
    with guarded(session) as rig:
        guard_took_the_password(session)
        program, ui = lock_window(session)
        ui.type_into(ui.password_field("Edit_code", "在这输入密码停止关机"), session.config.initial_password)
        ui.click(ui.button("暂停"))
        poll("the guard to accept the pause", lambda: "paused: yes" in rig.status(), 5)
        # Neither the program nor the guard counts while the parent's pause lasts.
        stamp, paused = session.store.stamp(), session.store.row()["Resttime"]
        time.sleep(GUARD_MARGIN_SECONDS + 1)
        check(session.store.stamp() == stamp, f"the store went from {paused} to {session.store.row()['Resttime']}")
        ui.click(ui.button("开始倒计时"))
        poll("the guard to hear the resume", lambda: "paused: no" in rig.status(), 5)
        session.store.wait_for_resttime(lambda rest: seconds(rest) < seconds(paused), "the count to go on", 3)


@scenario("guard.parent_save")
def guard_parent_save(session):
    session.make_store(Resttime="010:00")
    with guarded(session) as rig:
        guard_took_the_password(session)
        program, ui = lock_window(session)
        save_budget(session, ui, "45")
        ui.close_message_box("提示")
        poll("the guard to keep the new budget", lambda: rig.ledger_row().get("Settime") == "045:00", 5)
        # Past the time a change nobody announced may stand: the parent's save is not put back.
        time.sleep(3)
        row = session.store.row()
        check(row["Settime"] == "045:00" and seconds(row["Resttime"]) > seconds("044:50"),
              f"the store holds {row['Settime']}, {row['Resttime']}")
        check("put back" not in rig.log_of("guard"), f"the guard put the save back: {rig.log_of('guard')}")


def give(session, rig, minutes):
    """As the parent gives time: with the parent's command where the build has it."""
    import dbus  # with the rig: python3-dbus

    if session.config.parent is None:
        rig.call("Give", session.config.initial_password, dbus.UInt32(minutes))
        return
    result = subprocess.run([str(session.config.parent), "give", str(minutes)], env=rig.env, text=True,
                            input=session.config.initial_password + "\n", capture_output=True, timeout=10)
    session.log(f"kelvara give {minutes}: {result.stdout.strip()}")
    check(result.returncode == 0, f"kelvara give exited with {result.returncode}: {result.stderr}")


def shows_time_given(session, ui, before, minutes, give_them):
    """give_them() gives the minutes while the window showed before (seconds): the window shows
    them within 2 s. The guard adds them to its own count, which may be the window's second ahead."""
    given_at = time.time()
    give_them()
    shown = poll(f"the window to show the {minutes} minutes given",
                 lambda: seconds(ui.display_text()) >= before + minutes * 60 - 5 and ui.display_text(), 2)
    session.log(f"{shown} {time.time() - given_at:.2f} s after {minutes} minutes were given at {before} s")
    check(seconds(shown) <= before + minutes * 60 + 1, f"the window shows {shown} after {before} s and {minutes} minutes")
    return shown


@scenario("guard.extra_time")
def guard_extra_time(session):
    session.make_store(Resttime="010:00")
    with guarded(session) as rig:
        guard_took_the_password(session)
        program, ui = lock_window(session)
        first = seconds(ui.display_text())
        poll("the window to count", lambda: seconds(ui.display_text()) < first, 3)
        before = seconds(ui.display_text())
        shown = shows_time_given(session, ui, before, 15, lambda: give(session, rig, 15))
        session.screenshot("time-given")
        poll("the window to count on from there", lambda: seconds(ui.display_text()) < seconds(shown), 3)
        poll("the hint to follow", lambda: any(f"距离关机还有{seconds(shown) // 60}分" in hint or
                                               f"距离关机还有{seconds(shown) // 60 - 1}分" in hint
                                               for hint in session.tray_tooltips()), 3)
        check("extra today: 15 minutes" in rig.status(), f"the status says {rig.status()}")
        check(not session.recorder.calls("poweroff"), "powered off")


@scenario("guard.exempt")
def guard_exempt(session):
    import dbus  # with the rig: python3-dbus
    import pwd

    # The program's own account, exempt, has a session: at zero the guard ends the counted
    # sessions and powers nothing off, and the program counts nothing.
    session.make_store(Resttime="000:00")
    me = pwd.getpwuid(os.getuid()).pw_name
    with guarded(session, own_session=True) as rig:
        guard_took_the_password(session)
        rig.call("Exempt", session.config.initial_password, me)
        program, ui = lock_window(session)
        ui.one("the exempt account's text", name="不限时")
        ui.one("the exempt account's caption", name="这个账户没有时间限制")
        poll("the exempt hint", lambda: "Kelvara：这个账户没有时间限制" in session.tray_tooltips(), 3)
        session.screenshot("exempt")
        time.sleep(GUARD_MARGIN_SECONDS + 2)
        check(program.alive(), "the program ended")
        check(not session.recorder.calls("poweroff"), f"powered off: {session.recorder.calls('poweroff')}")

        # Time first, then the limit: limited at zero, the window would power off, as it should.
        rig.call("Give", session.config.initial_password, dbus.UInt32(5))
        rig.call("Limit", session.config.initial_password, me)
        shown = poll("the count again", lambda: ui.find(name=r"\d{3}:[0-5]\d") and ui.display_text(), 3)
        session.log(f"limited again with 5 minutes given: {shown}")
        check(seconds(shown) > 4 * 60, f"the window shows {shown}")
        poll("the window to count", lambda: seconds(ui.display_text()) < seconds(shown), 3)
        ui.one("the caption", name=re.escape("距离今天关机时间还有(分:秒)："))
        check(not session.recorder.calls("poweroff"), f"powered off: {session.recorder.calls('poweroff')}")


def open_tray_menu(session):
    """What a tray host does on a right click: asks the icon for its context menu."""
    items = gvariant_strings(session.gdbus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                           "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"))
    check(len(items) == 1, f"the tray host has the items {items}")
    service, path = items[0].split("/", 1)
    session.x("gdbus", "call", "--session", "--dest", service, "--object-path", "/" + path,
              "--method", "org.kde.StatusNotifierItem.ContextMenu", "600", "300", check_status=True)


def ask_from_tray(session, program, ui, rig):
    """The child asks for more time with the tray icon's "申请更多时间"; the request is open."""
    poll("the tray icon", lambda: session.tray_tooltips(), 5)
    open_tray_menu(session)
    # A popup menu is no child of the application in the accessibility tree: the keyboard
    # chooses its only item, as a user may.
    shown = lambda: session.x("xdotool", "search", "--onlyvisible", "--pid", str(program.pid), "--class", ".").split()
    poll("the tray icon's menu beside the window", lambda: len(shown()) >= 2, 3)
    session.screenshot("menu")
    ui.key("Down", "Return")
    ui.message_box("提示")
    ui.one("the request's message", name="已向家长申请更多时间，请等待回复")
    session.screenshot("asked")
    ui.close_message_box("提示")
    poll("the request in the guard's status", lambda: "request: open" in rig.status(), 3)


@scenario("guard.ask")
def guard_ask(session):
    session.make_store(Resttime="010:00")
    with guarded(session) as rig:
        guard_took_the_password(session)
        program, ui = lock_window(session)
        ask_from_tray(session, program, ui, rig)

        before = seconds(ui.display_text())
        give(session, rig, 10)
        ui.message_box("提示")
        ui.one("the parent's answer", name="家长多给了10分钟")
        shown = ui.display_text()
        check(seconds(shown) >= before + 10 * 60 - 5, f"the window shows {shown} after {before} s and 10 minutes")
        session.screenshot("answered")
        poll("the count to go on behind the box", lambda: seconds(ui.display_text()) < seconds(shown), 3)
        ui.close_message_box("提示")


def paired_address(session, rig, web):
    """`kelvara pair` as the parent runs it, with the page's certificate: the address printed below
    the QR code, which scans as that very text."""
    from pairing_output import address_lines, drawing_of, scanned  # beside the rig, in tests/support

    result = subprocess.run([str(session.config.parent), "pair", "phone", "--address", "127.0.0.1", "--port",
                             str(web.port), "--certificate", str(web.cert)],
                            env=rig.env, text=True, input=session.config.initial_password + "\n",
                            capture_output=True, timeout=10)
    check(result.returncode == 0, f"kelvara pair exited with {result.returncode}: {result.stdout}{result.stderr}")
    lines = result.stdout.splitlines()
    found = address_lines(lines, re.escape("127.0.0.1"))
    check(len(found) == 1, f"kelvara pair printed no one address: {result.stdout}")
    address = lines[found[0]]
    check(scanned(session.tmp, drawing_of(lines)) == address, f"the QR code does not scan as {address}")
    session.log(f"kelvara pair printed the address of port {web.port}; its QR code scans as it")
    return address


class Phone:
    """The parent's phone: tests/web/browser/phone_answers.js in Debian's headless Chromium, one
    step a line."""

    FOLDER = Path(__file__).resolve().parent.parent / "web" / "browser"

    def __init__(self, session, address):
        if not (self.FOLDER / "node_modules" / "playwright-core").is_dir() or not Path("/usr/bin/chromium").exists():
            raise Failure("no playwright-core or chromium: run scripts/install-deps.sh")
        self.session = session
        session.env["HOME"] = str(session.tmp)  # Chromium's profile
        self.process = session.spawn("phone", ["node", str(self.FOLDER / "phone_answers.js"), address,
                                               str(session.artifacts)], stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        self.lines = OutputLines(self.process.popen.stdout)

    def step(self, word, timeout):
        line = self.lines.next(timeout, f"the phone to say {word!r}")
        self.session.log(f"phone: {line}")
        check(line.split(" ")[0] == word, f"the phone said {line!r}, not {word!r}")
        return line[len(word):].strip()

    def say(self, word):
        self.process.popen.stdin.write(f"{word}\n".encode())
        self.process.popen.stdin.flush()


@scenario("web.phone_answers")
def web_phone_answers(session):
    # The whole way of a request: the child asks in the real window's tray menu, the parent's phone
    # pairs from what `kelvara pair` printed, sees the count and the request, and gives 15 minutes;
    # the window has them at once and says so.
    if session.config.web is None:
        raise Skip("no kelvara-web in this build")
    session.make_store(Resttime="010:00")
    with guarded(session) as rig:
        from web_rig import WebPage  # beside the rig, in tests/support

        guard_took_the_password(session)
        session.tmp.chmod(0o711)  # the page's account reaches the bus's socket and its certificate
        rig.tmp.chmod(0o755)
        web = WebPage(rig, session.config.web, session.config.web_page)
        program, ui = lock_window(session)
        phone = Phone(session, paired_address(session, rig, web))
        phone.step("paired", 30)
        phone.step("moving", 15)
        ask_from_tray(session, program, ui, rig)
        phone.step("request", 20)

        before = seconds(ui.display_text())
        shown = shows_time_given(session, ui, before, 15, lambda: phone.say("give"))
        ui.message_box("提示")
        ui.one("the parent's answer", name="家长多给了15分钟")
        session.screenshot("answered")
        phone.step("given", 15)
        phone.step("done", 20)
        check(phone.process.wait(10) == 0, "the phone's browser did not end well")
        poll("the count to go on behind the box", lambda: seconds(ui.display_text()) < seconds(shown), 3)
        ui.close_message_box("提示")
        check("extra today: 15 minutes" in rig.status(), f"the status says {rig.status()}")
        check(not session.recorder.calls("poweroff"), "powered off")


@scenario("time_zone_ahead")
def time_zone_ahead(session):
    # A TZ a day ahead of the machine's own (in ~/.profile, or on the command line) is no new day.
    session.make_store(Today=day(0), Resttime="010:00")
    session.env["TZ"] = "KEL-24"
    try:
        program, _ = started_window(session)
    finally:
        del session.env["TZ"]
    _, _, row = session.store.wait_for_resttime(lambda rest: True, "the first write", 6)
    check(row["Today"] == day(0), f"Today became {row['Today']}")
    check(seconds("010:00") - 3 <= seconds(row["Resttime"]) < seconds("010:00"),
          f"the count restarted at {row['Resttime']}")


# -- running


def config_from(arguments):
    def path(text):
        return Path(text).absolute()

    return Config(program=path(arguments.program), recorder_dir=path(arguments.recorder_dir),
                  data_folder=path(arguments.data_folder), autostart_dir=path(arguments.autostart_dir),
                  artifacts=path(arguments.artifacts), poweroff_command=arguments.poweroff_command,
                  wake_screen_command=arguments.wake_screen_command,
                  guard=path(arguments.guard) if getattr(arguments, "guard", None) else None,
                  guard_bus_config=path(arguments.guard_bus_config)
                  if getattr(arguments, "guard_bus_config", None) else None,
                  parent=path(arguments.parent) if getattr(arguments, "parent", None) else None,
                  web=path(arguments.web) if getattr(arguments, "web", None) else None,
                  web_page=path(arguments.web_page) if getattr(arguments, "web_page", None) else None,
                  store_password=os.environ.get("KELVARA_E2E_STORE_PASSWORD", "brqzt_wn"),
                  initial_password=os.environ.get("KELVARA_E2E_INITIAL_PASSWORD", "580917"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("program", "recorder-dir", "data-folder", "autostart-dir", "artifacts", "poweroff-command",
                   "wake-screen-command", "guard", "guard-bus-config", "parent", "web", "web-page"):
        parser.add_argument(f"--{option}")
    arguments = SCENARIOS.parse(parser)
    if arguments.list:
        return SCENARIOS.list()
    config = config_from(arguments)
    config.check_safe()
    return SCENARIOS.run(arguments, lambda name: Session(config, name), config.artifacts)


if __name__ == "__main__":
    # A time-out's SIGTERM unwinds the session, so that what it started is ended.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
