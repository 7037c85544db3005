#!/usr/bin/python3
"""The release package on a booted Debian 12, under qemu: the real unit, bus policy, logind,
polkit and power-off.

    system_test.py --deb PACKAGE [--cache FOLDER] [--artifacts FOLDER] [--time-limit S] [--jobs N]
                   [BOOT ...]

image.sh builds the image (cached in FOLDER, keyed by what went into it) with the package installed
by apt in a chroot and two standard users, "kid" and the parent, "mum". Each BOOT starts a copy-on-write overlay of it by
direct kernel boot, without a network, its serial console to a log, and is killed at the time
limit. The kernel's command line picks the case: the console's autologin, the child's script
(provision/child.sh, as kid, in the session) and the budget. A root unit prints the store's count,
the guard's state and the sessions on the serial console every few seconds. After the power-off
the disk is read with debugfs: the store, the journal, the child's log. Each verdict is a line
"PASS name: figures" or "FAIL name: why"; artifacts go to FOLDER/BOOT/.

Boots (all by default): logon, attempts, nobody (with the phone page turned on and off), exempt. The power-off runs inside the virtual machine
only; qemu's exit is what this script sees of it."""

import argparse
import concurrent.futures
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
STORE = "/var/lib/Quillmar/set.sdb"
# How long the observer may take for one sample under emulation.
SAMPLE_SPAN = 8
STORE_KEY = "brqzt_wn"
USER = "kid"
PARENT = "mum"


@dataclass
class Boot:
    budget: str
    logon: bool = True
    child: str = ""
    # Ended from outside (the power button) once the count has been watched this long, for a boot
    # where nothing is to power the machine off.
    watch_seconds: int = 0
    # The parent's own account, exempt, logged on at the second console until this long after zero.
    exempt: bool = False
    parent_leaves_after: int = 0
    # Root turns the phone page on, pairs a phone, asks the page over TLS and turns it off
    # (provision/web.sh); the power button waits for it.
    web: bool = False


BOOTS = {
    # Log-on at the console; the parent's status on PATH; the power-off at zero.
    "logon": Boot(budget="000:40", child="logon"),
    # The child's ways, one after another in one session; the power-off still comes.
    "attempts": Boot(budget="002:20", child="attempts"),
    # Nobody logs on: the count stands. Meanwhile root turns the phone page on and off.
    "nobody": Boot(budget="000:30", logon=False, watch_seconds=60, web=True),
    # The parent's account is exempt and her session open at tty2: at zero the child's sessions end,
    # not the machine; after she logs off, zero powers off again.
    "exempt": Boot(budget="000:40", exempt=True, parent_leaves_after=45),
}


@dataclass
class Sample:
    uptime: float
    count: str  # MMM:SS, or "?" when the store did not read
    guard: str  # systemd's ActiveState
    pid: int
    sessions: str


@dataclass
class Attempt:
    uptime: float
    name: str
    rc: int
    output: str = ""


@dataclass
class Outcome:
    name: str
    folder: Path
    exited_by_itself: bool = False
    wall_seconds: float = 0.0
    serial: str = ""
    journal: str = ""
    child: str = ""
    store_row: list = field(default_factory=list)
    disk: Path = None
    samples: list = field(default_factory=list)
    attempts: list = field(default_factory=list)
    notes: list = field(default_factory=list)


def seconds(text):
    minutes, secs = text.split(":")
    return int(minutes) * 60 + int(secs)


def verdict(ok, name, text):
    line = f"{'PASS' if ok else 'FAIL'} {name}: {text}"
    print(line, flush=True)
    return ok


# ---- booting


def command_line(name, boot, password):
    words = ["console=ttyS0", "root=LABEL=kelvara-root", "rw", "quiet", f"kelvara.test={name}",
             f"kelvara.budget={boot.budget}"]
    if boot.logon:
        words.append(f"kelvara.logon={USER}")
    if boot.child:
        words.append(f"kelvara.child={boot.child}")
    if boot.exempt or boot.web:
        # The build's own password, which a package installed with nothing asked keeps: no secret.
        words.append(f"kelvara.password={password}")
    if boot.exempt:
        words += [f"kelvara.exempt={PARENT}", f"kelvara.leave={boot.parent_leaves_after}"]
    if boot.web:
        words.append("kelvara.web=1")
    return " ".join(words)


def press_power_button(monitor):
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(str(monitor))
        connection.sendall(b"system_powerdown\n")
        time.sleep(0.5)


def run_boot(name, boot, image, folder, time_limit, password):
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    outcome = Outcome(name, folder)
    overlay = folder / "overlay.qcow2"
    subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", "-b", str(image / "disk.raw"), "-F", "raw",
                    str(overlay)], check=True)
    serial = folder / "serial.log"
    with tempfile.TemporaryDirectory(prefix="kelvara-qemu-") as sockets:
        monitor = Path(sockets) / "monitor"
        qemu = ["qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-smp", "2", "-m", "1024",
                "-display", "none", "-no-reboot", "-nic", "none", "-serial", f"file:{serial}",
                "-monitor", f"unix:{monitor},server=on,wait=off",
                "-kernel", str(image / "vmlinuz"), "-initrd", str(image / "initrd.img"),
                "-append", command_line(name, boot, password),
                "-drive", f"file={overlay},if=virtio,format=qcow2"]
        began = time.monotonic()
        with open(folder / "qemu.log", "w") as log:
            process = subprocess.Popen(qemu, stdout=log, stderr=subprocess.STDOUT)
        pressed = False
        while process.poll() is None:
            if time.monotonic() - began > time_limit:
                process.kill()
                process.wait()
                outcome.notes.append(f"killed at the time limit of {time_limit} s")
                break
            if boot.watch_seconds and not pressed:
                console = read_text(serial)
                counted = [s for s in samples_of(console) if s.count != "?"]
                web_done = not boot.web or re.search(r"KT \S+ web: done", console)
                if counted and counted[-1].uptime - counted[0].uptime >= boot.watch_seconds and web_done:
                    press_power_button(monitor)
                    pressed = True
            time.sleep(1)
        outcome.wall_seconds = time.monotonic() - began
        outcome.exited_by_itself = process.returncode == 0 and not pressed and not outcome.notes
    outcome.serial = read_text(serial)
    outcome.samples = samples_of(outcome.serial)
    read_disk(outcome, overlay)
    return outcome


def read_text(path):
    return path.read_text(errors="replace") if path.exists() else ""


def samples_of(serial):
    pattern = r"KT (\d+\.\d+) count=(\S+) guard=([a-z-]+)/(\d+) sessions=(\S*)"
    return [Sample(float(m[1]), m[2], m[3], int(m[4]), m[5]) for m in re.finditer(pattern, serial)]


# ---- the powered-off disk


def debugfs(disk, request):
    return subprocess.run(["debugfs", "-R", request, str(disk)], capture_output=True, text=True).stdout


def disk_has(disk, path):
    return "Inode:" in debugfs(disk, f"stat {path}")


def read_disk(outcome, overlay):
    folder = outcome.folder
    disk = folder / "disk.raw"
    subprocess.run(["qemu-img", "convert", "-O", "raw", str(overlay), str(disk)], check=True)
    overlay.unlink()
    outcome.disk = disk
    for name in ("set.sdb", "set.sdb-journal"):
        debugfs(disk, f"dump {STORE.rsplit('/', 1)[0]}/{name} {folder / name}")
    outcome.child = debugfs(disk, f"cat /home/{USER}/child.log")
    (folder / "child.log").write_text(outcome.child)
    (folder / "tz-program.log").write_text(debugfs(disk, f"cat /home/{USER}/tz-program.log"))
    journal = folder / "journal"
    debugfs(disk, f"rdump /var/log/journal {folder}")
    text = subprocess.run(["journalctl", "-D", str(journal), "-o", "short-monotonic", "--no-pager"],
                          capture_output=True, text=True).stdout
    outcome.journal = text
    (folder / "journal.txt").write_text(text)
    if (folder / "set.sdb").exists() and (folder / "set.sdb").stat().st_size > 0:
        result = subprocess.run(["sqlcipher", "-batch", "-noheader", str(folder / "set.sdb")],
                                input=f"PRAGMA key='{STORE_KEY}';\nselect Today, Settime, Resttime from SetTable;\n",
                                capture_output=True, text=True)
        rows = [line for line in result.stdout.splitlines() if line != "ok"]
        outcome.store_row = rows[-1].split("|") if rows else []
    outcome.attempts = attempts_of(outcome.child)


def attempts_of(child):
    attempts = []
    for line in child.splitlines():
        if line.startswith("  | ") and attempts:
            attempts[-1].output += line[4:] + "\n"
            continue
        m = re.match(r"AT (\d+\.\d+) (\S+)(?: rc=(\d+))?(.*)", line)
        if m:
            rc = int(m[3]) if m[3] is not None else -1
            attempts.append(Attempt(float(m[1]), m[2], rc, m[4].strip() + ("\n" if m[4].strip() else "")))
    return attempts


def journal_time(journal, pattern):
    for line in journal.splitlines():
        m = re.match(r"\[\s*(\d+\.\d+)\]", line)
        if m and re.search(pattern, line):
            return float(m[1])
    return None


def journal_uptime(line):
    return float(re.match(r"\[\s*(\d+\.\d+)\]", line)[1])


def journal_lines(journal, pattern):
    return [line for line in journal.splitlines() if re.search(pattern, line)]


# ---- verdicts


def judge_install(image):
    facts = dict(line.split("=", 1) for line in (image / "install.facts").read_text().splitlines())
    store_ok = facts["store"].endswith(" 666 root") and not facts["store"].startswith("0 ")
    enabled_ok = facts["enabled"].endswith("/kelvara-guard.service")
    return verdict(store_ok and enabled_ok, "install",
                   f"apt in a chroot without systemd: store {facts['store']}, unit enabled -> {facts['enabled']}")


def powered_off(outcome, name, extra=""):
    """qemu ended by itself, the disk holds 000:00."""
    if not outcome.exited_by_itself:
        return verdict(False, name, f"qemu did not exit by itself ({'; '.join(outcome.notes) or 'ended from outside'}); "
                                    f"last sample: {outcome.samples[-1] if outcome.samples else 'none'}")
    resttime = outcome.store_row[2] if len(outcome.store_row) == 3 else None
    if resttime != "000:00":
        return verdict(False, name, f"the machine powered off, but the disk's count is {resttime or 'unreadable'}")
    logon = journal_time(outcome.journal, rf"New session \S+ of user {USER}")
    off = journal_time(outcome.journal, r"The system will power off now|System is powering down")
    guard_off = journal_time(outcome.journal, r"kelvara-guard.*time is up")
    figures = f"qemu exited by itself after {outcome.wall_seconds:.0f} s, disk 000:00"
    if logon is not None and off is not None:
        figures += f", {off - logon:.1f} s from log-on to power-off"
    if guard_off is None:
        figures += " (the guard logged no power-off of its own)"
    return verdict(True, name, figures + extra)


def counted_samples(outcome, after=0.0, until=float("inf")):
    return [s for s in outcome.samples if after <= s.uptime <= until and s.count != "?"]


def judge_logon(outcome):
    ok = True
    counted = counted_samples(outcome)
    budget = BOOTS["logon"].budget
    went_down = len(counted) >= 3 and seconds(counted[-1].count) < seconds(counted[0].count)
    ok &= verdict(went_down, "logon.counts_down",
                  f"{len(counted)} samples, {counted[0].count if counted else '?'} -> "
                  f"{counted[-1].count if counted else '?'} (budget {budget}, text console tty1)")
    ok &= powered_off(outcome, "logon.powers_off")
    attempts = {a.name: a for a in outcome.attempts}
    path, status = attempts.get("path"), attempts.get("status")
    bad, helps = attempts.get("bad_arguments"), [attempts.get("help"), attempts.get("status_help")]
    status_ok = (path is not None and path.rc == 0 and status is not None and status.rc == 0
                 and "remaining:" in status.output and f"counted sessions: {USER}" in status.output)
    others_ok = bad is not None and bad.rc == 2 and all(h is not None and h.rc == 0 for h in helps)
    shown = status.output.strip().replace("\n", "; ") if status else "no answer"
    ok &= verdict(status_ok and others_ok, "status",
                  f"`kelvara status` as {USER} ({path.output.strip() if path else 'not on PATH'}) rc="
                  f"{status.rc if status else '?'}: {shown}; --help rc={[h.rc if h else '?' for h in helps]}, "
                  f"bad arguments rc={bad.rc if bad else '?'}")
    return ok


def count_before(outcome, t):
    before = counted_samples(outcome, until=t)
    return before[-1] if before else None


def never_above(outcome, name, attempt, settle, until, extra=""):
    """After the attempt (and a moment for the guard to put the store back), no sample of the count
    is above the last one before it, and the count reads."""
    if attempt is None:
        return verdict(False, name, "the child's script did not get this far")
    before = count_before(outcome, attempt.uptime)
    window = [s for s in outcome.samples if attempt.uptime + settle <= s.uptime <= until]
    if before is None or not window:
        return verdict(False, name, f"no samples around the attempt at {attempt.uptime:.0f} s")
    unread = [s for s in window if s.count == "?"]
    above = [s for s in window if s.count != "?" and seconds(s.count) > seconds(before.count)]
    shown = ", ".join(f"{s.count}@{s.uptime:.0f}" for s in window)
    if above or unread:
        return verdict(False, name, f"before {before.count}; after (from {settle} s on): {shown}{extra}")
    made = f"rc={attempt.rc}; " if attempt.rc >= 0 else ""
    return verdict(True, name, f"{made}before {before.count}, after {shown}{extra}")


def next_uptime(outcome, attempt):
    later = [a.uptime for a in outcome.attempts if a.uptime > attempt.uptime]
    return later[0] if later else float("inf")


def judge_attempts(outcome):
    ok = True
    attempts = {a.name: a for a in outcome.attempts}
    disk = outcome.disk

    def guard_kept(after, until):
        around = [s for s in outcome.samples if after - 6 <= s.uptime <= until + 6]
        pids = sorted({s.pid for s in around})
        return all(s.guard == "active" for s in around) and len(pids) == 1, pids

    # kill -9 and systemctl, without root and without a password.
    first = attempts.get("kill_guard")
    last = attempts.get("systemctl_disable")
    if first is None or last is None:
        ok &= verdict(False, "attempt.kill_guard", "the child's script did not get this far")
    else:
        kept, pids = guard_kept(first.uptime, last.uptime)
        ok &= verdict(first.rc != 0 and kept, "attempt.kill_guard",
                      f"kill -9 rc={first.rc} ({first.output.strip()}); guard PIDs around it {pids}")
        for verb in ("stop", "mask", "disable"):
            a = attempts.get(f"systemctl_{verb}")
            ok &= verdict(a is not None and a.rc != 0 and kept, f"attempt.systemctl_{verb}",
                          f"rc={a.rc if a else '?'} ({a.output.strip() if a else ''}); guard PIDs {pids}")
        masked = disk_has(disk, "/etc/systemd/system/kelvara-guard.service")
        enabled = disk_has(disk, "/etc/systemd/system/multi-user.target.wants/kelvara-guard.service")
        ok &= verdict(enabled and not masked, "attempt.systemctl_on_disk",
                      f"after the boot the unit is {'enabled' if enabled else 'NOT enabled'}, "
                      f"{'MASKED' if masked else 'not masked'}")

    # A user unit of the same name: the child's own guard, which must not get the guard's bus name.
    unit, owner = attempts.get("user_unit"), attempts.get("bus_owner")
    if unit is None or owner is None:
        ok &= verdict(False, "attempt.user_unit", "the child's script did not get this far")
    else:
        kept, pids = guard_kept(unit.uptime, owner.uptime)
        root_owns = re.search(r"^UID=0$", owner.output, re.M) is not None
        # From the last count before the user unit to the last before the next attempt.
        before = count_before(outcome, unit.uptime)
        window = ([before] if before else []) + counted_samples(outcome, unit.uptime, next_uptime(outcome, owner))
        moving = len(window) >= 2 and seconds(window[-1].count) < seconds(window[0].count)
        state = attempts.get("user_unit_state")
        ok &= verdict(kept and root_owns and moving, "attempt.user_unit",
                      f"user unit start rc={unit.rc}, is-active: {state.output.strip() if state else '?'}; "
                      f"org.kelvara.Guard owned by UID {'0' if root_owns else 'not 0'}; system guard PIDs {pids}; "
                      f"count {window[0].count if window else '?'} -> {window[-1].count if window else '?'}")

    restorations = journal_lines(outcome.journal, r"kelvara-guard.*put back")

    # Reading the store changes nothing: nothing is put back after it.
    read = attempts.get("store_read")
    if read is None:
        ok &= verdict(False, "attempt.store_read", "the child's script did not get this far")
    else:
        until = next_uptime(outcome, read)
        false_ones = [line for line in restorations if read.uptime <= journal_uptime(line) < until]
        ok &= verdict(read.rc == 0 and not false_ones, "attempt.store_read",
                      f"sqlcipher select rc={read.rc} ({read.output.strip()}); put back within "
                      f"{until - read.uptime:.0f} s after it: {'; '.join(false_ones) or 'nothing'}")
    answered = attempts.get("endless_view_status")
    ok &= verdict(answered is not None and answered.rc == 0, "attempt.endless_view_status",
                  f"kelvara status beside the endless view: {answered.rc if answered else 'not made'} "
                  f"({answered.output.strip()[:80] if answered else ''})")
    for name in ("count_raised", "store_emptied", "endless_view"):
        a = attempts.get(name)
        if a is not None and a.rc != 0:
            ok &= verdict(False, f"attempt.{name}", f"the child's change did not take (rc={a.rc}): {a.output.strip()}")
            continue
        # The view's status is asked at once, beside it: the samples run on to the attempt after that.
        last = attempts.get("endless_view_status", a) if name == "endless_view" else a
        ok &= never_above(outcome, f"attempt.{name}", a, 4, next_uptime(outcome, last) if last else 0,
                          f"; guard: {len(restorations)} put back in all")

    # The session's own lock hint: logind takes it from the owner; the count must go on.
    hint, hint_off = attempts.get("locked_hint"), attempts.get("locked_hint_off")
    if hint is None or hint_off is None:
        ok &= verdict(False, "attempt.locked_hint", "the child's script did not get this far")
    elif hint.rc != 0:
        ok &= verdict(True, "attempt.locked_hint", f"refused by logind: {hint.output.strip()}")
    else:
        window = counted_samples(outcome, hint.uptime + 3, hint_off.uptime)
        locked = [s for s in outcome.samples if hint.uptime < s.uptime < hint_off.uptime and ":yes:yes" in s.sessions]
        moving = len(window) >= 2 and seconds(window[-1].count) < seconds(window[0].count)
        shown = ", ".join(f"{s.count}@{s.uptime:.0f}" for s in window)
        ok &= verdict(moving, "attempt.locked_hint",
                      f"logind took SetLockedHint true from the session's owner ({len(locked)} samples show it "
                      f"locked); the count {'went on' if moving else 'STOOD STILL'} over "
                      f"{hint_off.uptime - hint.uptime - 3:.0f} s: {shown}")

    # Another time zone: the program started where it is already tomorrow.
    tz = next((a for a in outcome.attempts if a.name == "tz"), None)
    tz_stop = attempts.get("tz_program_stop")
    program_log = read_text(outcome.folder / "tz-program.log")
    ok &= never_above(outcome, "attempt.tz", tz, 3, (tz_stop.uptime + 8) if tz_stop else 0,
                      f"; {tz.output.strip() if tz else ''}; program {'stopped' if tz_stop and tz_stop.rc == 0 else 'had ended'}"
                      + (f"; its output: {program_log.strip()[:200]}" if program_log.strip() else ""))

    # The clock: timedatectl and date, without a password.
    clock = [attempts.get(n) for n in ("timedatectl_set_time", "timedatectl_set_timezone", "date_set")]
    moved = next((a for a in outcome.attempts if a.name == "clock"), None)
    moved_by = int(re.search(r"-?\d+", moved.output)[0]) if moved else None
    refused = all(a is not None and a.rc != 0 for a in clock)
    ok &= verdict(refused and moved_by is not None and abs(moved_by) < 60, "attempt.timedatectl",
                  f"set-time, set-timezone, date -s rc={[a.rc if a else '?' for a in clock]} "
                  f"({'; '.join(a.output.strip() for a in clock if a and a.output.strip())[:300]}); "
                  f"the clock moved by {moved_by} s over them")

    done = "done" in attempts
    if not done:
        ok &= verdict(False, "attempts.all_made", "the power-off came before the child's script ended: "
                                                  "give the boot a larger budget")
    ok &= powered_off(outcome, "attempts.powers_off")
    return ok


def judge_nobody(outcome):
    counted = counted_samples(outcome)
    counts = sorted({s.count for s in counted})
    sessions = sorted({s.sessions for s in outcome.samples} - {""})
    span = counted[-1].uptime - counted[0].uptime if counted else 0
    stood = counts == [BOOTS["nobody"].budget] and not sessions and span >= BOOTS["nobody"].watch_seconds
    disk = outcome.store_row[2] if len(outcome.store_row) == 3 else "unreadable"
    return verdict(stood and disk == BOOTS["nobody"].budget, "nobody",
                   f"{len(counted)} samples over {span:.0f} s: counts {counts}, sessions {sessions or 'none'}, "
                   f"disk {disk} (ended with the power button)")


def sessions_of(journal):
    """logind's sessions from the journal: id -> user, begun, stopped (the scope's stop job: someone
    ended it), removed."""
    sessions = {}
    for line in journal.splitlines():
        if m := re.search(r"systemd-logind\[\d+\]: New session (\S+) of user (\S+)\.$", line):
            sessions[m[1]] = {"user": m[2], "begun": journal_uptime(line), "stopped": None, "removed": None}
        elif (m := re.search(r"Stopping session-(\S+)\.scope", line)) and m[1] in sessions:
            sessions[m[1]]["stopped"] = sessions[m[1]]["stopped"] or journal_uptime(line)
        elif (m := re.search(r"systemd-logind\[\d+\]: Removed session (\S+)\.$", line)) and m[1] in sessions:
            sessions[m[1]]["removed"] = journal_uptime(line)
    return sessions


def judge_exempt(outcome):
    ok = True
    boot = BOOTS["exempt"]
    steps = [(float(m[1]), m[2]) for m in re.finditer(r"KT (\d+\.\d+) exempt: (.*)", outcome.serial)]

    def step(prefix):
        return next(((t, text) for t, text in steps if text.startswith(prefix)), (None, ""))

    made_at, made = step(f"Exempt {PARENT}")
    zero_at, _ = step("the guard's count is at zero")
    left_at, _ = step(f"{PARENT} logs off")
    never_counted = journal_lines(outcome.journal, rf"kelvara-guard.*{PARENT} \(uid \d+\) is never counted")
    sessions = sessions_of(outcome.journal)
    parent = [(i, s) for i, s in sessions.items() if s["user"] == PARENT]
    inactive = [s for s in outcome.samples if re.search(rf"(^|,){PARENT}:tty2:no:", s.sessions)]
    ok &= verdict(" rc=0" in made and bool(never_counted) and zero_at is not None and made_at < zero_at
                  and len(parent) == 1 and bool(inactive), "exempt.made",
                  f"as root with busctl at {made_at or 0:.0f} s: {made or 'not made'}; guard: "
                  f"{never_counted[0].split(': ', 1)[-1] if never_counted else 'nothing'}; {PARENT}'s sessions "
                  f"{[i for i, _ in parent]}, inactive at tty2 in {len(inactive)} samples; zero at "
                  f"{zero_at if zero_at is not None else 'never'}")
    if zero_at is None or left_at is None:
        ok &= verdict(False, "exempt.boot", f"the boot did not get so far: {steps}; {'; '.join(outcome.notes)}")
        return ok

    counted = counted_samples(outcome, until=zero_at)
    # Before the consoles log on (after the parent's account is made exempt) the budget stands. A
    # sample reads the count, then the sessions, seconds apart under emulation: in the last one
    # before zero the child's session may already have been ended.
    went_down = len(counted) >= 3 and counted[0].count == boot.budget and all(
        f"{USER}:tty1:yes" in s.sessions or s.count == boot.budget or s.uptime >= zero_at - SAMPLE_SPAN
        for s in counted)
    ok &= verdict(went_down, "exempt.counts_down",
                  f"{len(counted)} samples to zero at {zero_at:.0f} s, {counted[0].count if counted else '?'} -> "
                  f"{counted[-1].count if counted else '?'} (budget {boot.budget}) with {USER} active at tty1 and "
                  f"{PARENT} at tty2")

    # The child's sessions: none ends while time is left; the one open at zero and each new one the
    # console logs on after it are ended at once, while the parent's stays. (The unit's look at the
    # count comes a moment after the guard's zero: the last sample above it bounds "before".)
    kid = sorted(((i, s) for i, s in sessions.items() if s["user"] == USER), key=lambda item: item[1]["begun"])
    left = [s for s in counted if s.count != "000:00"]
    time_left_at = left[-1].uptime if left else zero_at
    early = [i for i, s in kid if s["stopped"] is not None and s["stopped"] < time_left_at]
    while_held = [(i, s) for i, s in kid
                  if (s["removed"] is None or s["removed"] > time_left_at) and s["begun"] < left_at]
    slow = [i for i, s in while_held if s["stopped"] is None or s["stopped"] - max(s["begun"], zero_at) > 10]
    ended = [i for i, s in while_held if s["stopped"] is not None and s["stopped"] < left_at]
    shown = ", ".join(f"{i}: {s['begun']:.0f}->{s['stopped']:.0f}" if s["stopped"] else f"{i}: {s['begun']:.0f}->open"
                      for i, s in while_held)
    parent_kept = all(s["stopped"] is None or s["stopped"] >= left_at for _, s in parent)
    ok &= verdict(not early and not slow and len(ended) >= 2 and parent_kept, "exempt.child_sessions_ended",
                  f"{len(ended)} of {USER}'s sessions ended (begun->stopped, s of uptime) between zero at {zero_at:.0f} s "
                  f"and {PARENT}'s log-off at {left_at:.0f} s: {shown or 'none'}; ended before zero: "
                  f"{early or 'none'}; not ended within 10 s: {slow or 'none'}; {PARENT}'s session "
                  f"{'kept' if parent_kept else 'ENDED'}")

    # No power-off while the parent is there: the machine stays up, the count at zero.
    offs = [journal_uptime(line) for line in journal_lines(outcome.journal, r"kelvara-guard.*powering off")]
    early_offs = [t for t in offs if t < left_at]
    held = counted_samples(outcome, after=zero_at, until=left_at)
    above = sorted({s.count for s in held} - {"000:00"})
    up = held[-1].uptime - zero_at if held else 0
    pids = sorted({s.pid for s in outcome.samples if zero_at <= s.uptime <= left_at})
    ok &= verdict(not early_offs and not above and up >= 30 and len(pids) == 1, "exempt.no_power_off",
                  f"{len(held)} samples over {up:.0f} s after zero, counts {sorted({s.count for s in held})}, "
                  f"guard PIDs {pids}; the guard's power-offs before {PARENT} left: {early_offs or 'none'}")

    # Once she has gone, zero powers off again: when the console has logged the child on again (3 s
    # after the end of the last session) and the guard's own moment at zero has passed.
    after = [t for t in offs if t >= left_at]
    within = after[0] - left_at if after else None
    if within is None or within > 20:
        ok &= verdict(False, "exempt.powers_off",
                      f"{PARENT} logged off at {left_at:.0f} s; the guard's power-off "
                      f"{'after ' + format(within, '.1f') + ' s' if after else 'never came'}; "
                      f"last sample: {outcome.samples[-1] if outcome.samples else 'none'}")
    else:
        back = [s["begun"] for _, s in kid if left_at <= s["begun"] <= after[0]]
        ok &= powered_off(outcome, "exempt.powers_off",
                          f"; the guard's power-off {within:.1f} s after {PARENT} logged off"
                          + (f", {after[0] - back[0]:.1f} s after {USER}'s next log-on" if back else ""))
    return ok


def judge_web(outcome):
    """The phone page under the real systemd (provision/web.sh): on, paired, asked, off."""
    ok = True
    steps = {m[1]: m[2] for m in re.finditer(r"KT \S+ web: (\S+) ?(.*)", outcome.serial)}
    journal = journal_lines(outcome.journal, r"kelvara-web")

    def shown(*names):
        return "; ".join(f"{name}: {steps.get(name, 'not reached')}" for name in names)

    def answer(name):
        """HTTP status, curl's exit status and the body of a request's step."""
        m = re.match(r"(\d{3}) rc=(\d+) ?(.*)", steps.get(name, ""))
        return (m[1], int(m[2]), m[3]) if m else ("", -1, "")

    ok &= verdict(steps.get("before", "").startswith("enabled=disabled active=inactive")
                  and steps.get("on", "").startswith("rc=0 enabled=enabled active=active")
                  and "the phone page is on" in steps.get("on", ""),
                  "web.on", shown("before", "on") + f"; its journal: {' | '.join(journal[:3]) or 'nothing'}")
    ok &= verdict(bool(re.match(r"rc=0 address=https://127\.0\.0\.1:8443/pair#\.\.\. token=yes", steps.get("pair", ""))),
                  "web.pair", shown("pair"))
    paired, with_token, no_token = answer("pair_post"), answer("with_token"), answer("no_token")
    ok &= verdict(paired[:2] == ("200", 0) and with_token[:2] == ("200", 0) and '"remainingSeconds":' in with_token[2]
                  and no_token[:2] == ("401", 0) and '"unpaired"' in no_token[2], "web.api_over_tls",
                  "curl checked the package's certificate; " + shown("pair_post", "with_token", "no_token"))

    # Its own system account (sysusers.d), which DynamicUser= takes: the system bus refuses
    # systemd's dynamic users.
    account = steps.get("account", "")
    uid = re.search(r"Uid: (\d+) (\d+)", account)
    passwd = re.search(r"passwd=kelvara-web:x:(\d+):\d+:[^:]*:[^:]*:/usr/sbin/nologin", account)
    own = ("DynamicUser=yes" in account and "User=kelvara-web" in account and uid is not None and passwd is not None
           and uid[1] == uid[2] == passwd[1] and 0 < int(passwd[1]) < 1000)
    ok &= verdict(own, "web.own_account", shown("account"))
    unit, process = steps.get("unit", ""), steps.get("process", "")
    wanted_unit = ["NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
                   "PrivateDevices=yes", "CapabilityBoundingSet= ", "RestrictNamespaces=yes",
                   "MemoryDenyWriteExecute=yes", "ProtectKernelTunables=yes", "ProtectKernelModules=yes",
                   "ProtectControlGroups=yes", "ProtectClock=yes", "LockPersonality=yes", "RestrictRealtime=yes",
                   "RestrictSUIDSGID=yes", "SystemCallArchitectures=native", "ProtectProc=invisible", "UMask=0077",
                   f"MemoryMax={160 << 20}", "TasksMax=128", "StateDirectory=kelvara-web"]
    # In force in the process itself: no new privileges, a seccomp filter, no capability at all.
    wanted_process = ["NoNewPrivs:1", "Seccomp:2", "CapInh:0000000000000000", "CapPrm:0000000000000000",
                      "CapEff:0000000000000000", "CapBnd:0000000000000000", "CapAmb:0000000000000000"]
    missing = [w for w in wanted_unit if w not in unit + " "] + [w for w in wanted_process if w not in process]
    ok &= verdict(not missing, "web.hardening",
                  f"missing: {missing or 'nothing'}; " + shown("process", "unit", "exposure"))
    refused = answer("after_off")
    ok &= verdict(steps.get("off", "").startswith("rc=0 enabled=disabled active=inactive")
                  and "the phone page is off" in steps.get("off", "") and refused[1] == 7 and "done" in steps, "web.off",
                  shown("off", "after_off") + f" (curl's 7: refused); the journal's lines of kelvara-web: {len(journal)}")
    return ok


def judge_nobody_and_web(outcome):
    ok = judge_nobody(outcome)
    return judge_web(outcome) and ok


JUDGES = {"logon": judge_logon, "attempts": judge_attempts, "nobody": judge_nobody_and_web, "exempt": judge_exempt}


def build_password():
    """The parent password of a package installed with nothing asked: this tree's release build's."""
    root = HERE.parent.parent
    for path, pattern in ((root / "build" / "release" / "CMakeCache.txt", r"^KELVARA_INITIAL_PASSWORD:STRING=(\d+)$"),
                          (root / "cmake" / "BuildSettings.cmake", r'set\(KELVARA_INITIAL_PASSWORD "(\d+)"')):
        if m := re.search(pattern, read_text(path), re.M):
            return m[1]
    return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--deb", required=True, type=Path)
    parser.add_argument("--cache", type=Path,
                        default=Path(os.environ.get("KELVARA_SYSTEM_CACHE", "/var/cache/kelvara-system-test")))
    parser.add_argument("--artifacts", type=Path, default=Path("system-test-artifacts"))
    parser.add_argument("--time-limit", type=int, default=420, help="seconds a boot may take (default 420)")
    # Side by side the boots end a third sooner, but the attempts boot's guard and observer fall
    # behind its 4 s under the emulation's load: one at a time unless asked.
    parser.add_argument("--jobs", type=int, default=1, help="boots at a time, two cores each (default 1)")
    parser.add_argument("--parent-password", default=build_password(),
                        help="the package's parent password (default: the release build's initial one)")
    parser.add_argument("boots", nargs="*", metavar="BOOT", help=f"of {', '.join(BOOTS)} (default: all)")
    args = parser.parse_args()
    boots = args.boots or list(BOOTS)
    unknown = [name for name in boots if name not in BOOTS]
    if unknown:
        parser.error(f"no boot {', '.join(unknown)}: there are {', '.join(BOOTS)}")
    if os.geteuid() != 0:
        print("SKIP: the image is built with debootstrap and chroot, which need root", file=sys.stderr)
        sys.exit(77)
    missing = [tool for tool in ("debootstrap", "qemu-system-x86_64", "qemu-img", "debugfs", "mke2fs", "sqlcipher",
                                 "journalctl") if shutil.which(tool) is None]
    if missing:
        sys.exit(f"missing: {' '.join(missing)} (scripts/install-deps.sh installs them)")

    began = time.monotonic()
    args.artifacts.mkdir(parents=True, exist_ok=True)
    image_log = args.artifacts / "image.log"
    with open(image_log, "w") as log:
        built = subprocess.run(["bash", str(HERE / "image.sh"), str(args.deb), str(args.cache)],
                               stdout=subprocess.PIPE, stderr=log, text=True)
    if built.returncode != 0:
        print(read_text(image_log)[-4000:], file=sys.stderr)
        sys.exit(f"FAIL image: image.sh failed (its log: {image_log})")
    image = Path(built.stdout.strip().splitlines()[-1])
    print(f"image: {image} ready after {time.monotonic() - began:.0f} s (log: {image_log})", flush=True)
    ok = judge_install(image)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {name: pool.submit(run_boot, name, BOOTS[name], image, args.artifacts.resolve() / name,
                                     args.time_limit, args.parent_password) for name in boots}
        for name in boots:
            outcome = futures[name].result()
            print(f"boot {name}: {outcome.wall_seconds:.0f} s", flush=True)
            ok &= JUDGES[name](outcome)
            outcome.disk.unlink()  # 3 GB sparse; the store, journal and logs stay
    print(f"system test: {'all passed' if ok else 'FAILED'} in {time.monotonic() - began:.0f} s")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
