"""What the guard costs: CPU per minute and memory, idle (nobody logged on), with the program
counting beside it in one session (the store changes every second, and the guard reads it), and
counting itself with five counted sessions while the program does not run.

The real guard over a private system bus with the logind stand-in and a real store in a temporary
folder, as in the guard's tests; the power-off command is the build's recorder.

    guard_bench.py --guard PATH --create-store PATH --store-turn PATH --bus-config PATH
                   --store-password PW --initial-password PW --poweroff-command CMD
                   --recorder-dir DIR [--seconds N]
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "guard"))
from guard_test import Rig, Session  # noqa: E402

AIM = {"beside": 30, "alone": 100, "rss_mb": 10}


def cpu_ms(pid):
    # The time on a CPU in nanoseconds: /proc/PID/stat counts in ticks of 10 ms, too coarse here.
    return int(Path(f"/proc/{pid}/schedstat").read_text().split()[0]) / 1e6


def memory(pid):
    values = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("Rss", "Pss", "Anonymous"):
            values[name] = int(rest.split()[0]) / 1000
    return values


def measure(args, sessions, seconds, program):
    with tempfile.TemporaryDirectory(prefix="guard-bench-") as tmp:
        rig = Rig(args, Path(tmp))
        try:
            rig.make_store("999:00")  # never reaches zero in the sample
            rig.start_bus()
            for number in range(sessions):
                rig.add_session(number, Session("x11"))
            rig.start_guard()
            rig.wait_for_guard_on_bus()
            time.sleep(3)  # past the start
            before = cpu_ms(rig.guard.pid)
            if program:
                # One write a second, as the program keeps it, however long a turn takes here.
                next_turn = time.monotonic()
                for _ in range(seconds):
                    next_turn += 1
                    time.sleep(max(0.0, next_turn - time.monotonic()))
                    rig.program_turn()
            else:
                time.sleep(seconds)
            used = cpu_ms(rig.guard.pid) - before
            mem = memory(rig.guard.pid)
        finally:
            rig.stop_all()
    return used * 60 / seconds, mem


def main():
    parser = argparse.ArgumentParser()
    for option in ("guard", "create-store", "store-turn", "bus-config", "store-password", "initial-password",
                   "poweroff-command", "recorder-dir"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    print(f"kelvara-guard, {args.seconds} s samples (aim: under {AIM['beside']} ms CPU a minute while the "
          f"program counts, under {AIM['alone']} ms counting itself with five sessions, {AIM['rss_mb']} MB RSS)")
    print(f"{'state':<44}{'CPU ms/min':>12}{'RSS MB':>10}{'PSS MB':>10}{'anon MB':>10}")
    for label, sessions, program in (("idle (no session)", 0, False),
                                     ("the program counting beside it, one session", 1, True),
                                     ("counting itself, five sessions", 5, False)):
        cpu, mem = measure(args, sessions, args.seconds, program)
        print(f"{label:<44}{cpu:>12.0f}{mem['Rss']:>10.1f}{mem['Pss']:>10.1f}{mem['Anonymous']:>10.1f}")


if __name__ == "__main__":
    main()
