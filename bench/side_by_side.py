"""The program beside a minimal Qt label program, on one virtual display for the same minute.

Both run under Xvfb with openbox, a private session bus and a tray host (the end-to-end desktop),
first with the program's window shown, then hidden by its logo; the label, the yardstick, stays
shown and counts throughout. For each state it prints CPU per minute (utime + stime from /proc, and
the threads' run time from /proc/PID/task/*/schedstat, which the targets use), the
resident and proportional set sizes and context switches per second of both, and their ratios.
Then it runs the store's write path paced at one write per second beside the literal design.

    side_by_side.py --minimal PATH --store-bench PATH [--seconds N] --program ... (as scenarios.py)
"""

import argparse
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from harness import Session, check, poll  # noqa: E402
from scenarios import config_from  # noqa: E402

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
# What the program may cost at most against the label program.
TARGETS = {"shown": 2.5, "hidden": 1.5, "rss": 1.5}


class Sample:
    """CPU and context switches of every thread of a process, with its memory at the end."""

    def __init__(self, pid):
        self.pid = pid
        self.cpu_ms, self.run_ms, self.switches = self._counters()
        self.t0 = time.monotonic()

    def _counters(self):
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        # Fields 14 and 15 (utime, stime), counted from the state as field 3.
        cpu_ms = (int(fields[11]) + int(fields[12])) * 1000 / TICKS_PER_SECOND
        switches = 0
        run_ms = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{task}/status") as status:
                    for line in status:
                        if "ctxt_switches:" in line:
                            switches += int(line.split(":", 1)[1])
                with open(f"/proc/{self.pid}/task/{task}/schedstat") as schedstat:
                    run_ms += int(schedstat.read().split()[0]) / 1e6
            except FileNotFoundError:
                pass  # a thread that ended meanwhile
        return cpu_ms, run_ms, switches

    def _kib(self, path, key):
        with open(path) as file:
            for line in file:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def finish(self):
        cpu_ms, run_ms, switches = self._counters()
        minutes = (time.monotonic() - self.t0) / 60
        return {
            "cpu": (cpu_ms - self.cpu_ms) / minutes,
            "run": (run_ms - self.run_ms) / minutes,
            "switches": (switches - self.switches) / (minutes * 60),
            "rss": self._kib(f"/proc/{self.pid}/status", "VmRSS") / 1024,
            "anon": self._kib(f"/proc/{self.pid}/status", "RssAnon") / 1024,
            "pss": self._kib(f"/proc/{self.pid}/smaps_rollup", "Pss") / 1024,
        }


def measure(session, pids, seconds):
    samples = {name: Sample(pid) for name, pid in pids.items()}
    session.log(f"measuring for {seconds} s")
    time.sleep(seconds)
    return {name: sample.finish() for name, sample in samples.items()}


def double_click(session, window, x, y):
    left, top, _, _ = session.geometry(window)
    session.move_pointer(left + x, top + y)
    session.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1", check_status=True)


def visible(session, process, name):
    return session.x("xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name", name).split()


def report(state, figures):
    ours, label = figures["program"], figures["label"]
    print(f"\nWindow {state}:")
    print(f"  {'':24} {'program':>10} {'label':>10} {'ratio':>7}")
    rows = (("CPU ms per minute", "cpu", "%10.1f"), ("  on CPU, scheduler's ns", "run", "%10.1f"), ("RSS MiB", "rss", "%10.1f"),
            ("  of it anonymous MiB", "anon", "%10.1f"), ("PSS MiB", "pss", "%10.1f"),
            ("switches per second", "switches", "%10.2f"))
    for title, key, form in rows:
        ratio = ours[key] / label[key] if label[key] else float("inf")
        print(f"  {title:24} {form % ours[key]} {form % label[key]} {ratio:6.2f}x")
    # The scheduler's count has no 10 ms steps, which matter at a few ticks per minute.
    cpu_ratio = ours["run"] / label["run"] if label["run"] else float("inf")
    met = cpu_ratio <= TARGETS[state]
    print(f"  CPU against the target (at most {TARGETS[state]}x): {cpu_ratio:.2f}x {'met' if met else 'NOT MET'}")
    return cpu_ratio, ours["rss"] / label["rss"]


def run(arguments, config):
    with Session(config, "side_by_side") as session:
        program, window = session.started_window()
        label = session.spawn("label", [str(Path(arguments.minimal).absolute())])
        label_window = poll("the label's window", lambda: (visible(session, label, "^MinimalLabel$") or [None])[0], 20)
        session.log(f"label window {label_window} shown")
        pids = {"program": program.pid, "label": label.pid}
        # Start-up (fonts, the store's first key) is not what a running day costs.
        time.sleep(arguments.warm_up)
        shown = measure(session, pids, arguments.seconds)
        session.screenshot("shown")

        double_click(session, window, 25, 25)  # the logo hides the program's window
        poll("the program's window to hide", lambda: not session.windows(program), 10)
        time.sleep(3)
        hidden = measure(session, pids, arguments.seconds)
        check(program.alive() and label.alive(), "a program ended during the measurement")

    print(f"\nSide by side on one Xvfb display with openbox and a tray host, {arguments.seconds} s per state "
          f"after {arguments.warm_up} s of warm-up; CPU is utime + stime from /proc/PID/stat.")
    shown_ratio, rss_ratio = report("shown", shown)
    hidden_ratio, _ = report("hidden", hidden)
    print(f"\nRSS against the target (at most {TARGETS['rss']}x): {rss_ratio:.2f}x "
          f"{'met' if rss_ratio <= TARGETS['rss'] else 'NOT MET'}")
    sys.stdout.flush()

    if arguments.store_bench:
        print()
        sys.stdout.flush()
        subprocess.run([arguments.store_bench, "--paced", str(arguments.paced_seconds)], check=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("program", "recorder-dir", "data-folder", "autostart-dir", "artifacts", "poweroff-command",
                   "wake-screen-command", "minimal", "store-bench"):
        parser.add_argument(f"--{option}")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--warm-up", type=int, default=10)
    parser.add_argument("--paced-seconds", type=int, default=60)
    arguments = parser.parse_args()
    config = config_from(arguments)
    config.check_safe()
    return run(arguments, config)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
