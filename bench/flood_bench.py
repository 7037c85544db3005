"""How long the parent's `kelvara give 1` takes while another account floods the guard: for each of
the guard's methods, a flood from uid 65534 (setpriv to nobody) of many connections with many calls
in flight each, and the give, run as root, timed a few times beside it. Prints the median and the
worst of the give's time per flooded method (aim: under 1 s), how the flood's calls were answered,
and how many lines the guard logged meanwhile.

The real guard over a private system bus with the system bus daemon's limits (tests/guard/
system-bus.conf) and the logind stand-in, a real store in a temporary folder, as in the guard's
tests; the power-off command is the build's recorder. Run as root.

    flood_bench.py --guard PATH --parent PATH --flood PATH --create-store PATH --store-turn PATH
                   --bus-config PATH --store-password PW --initial-password PW
                   --poweroff-command CMD --recorder-dir DIR [--runs N] [--methods A,B,...]
                   [--connections N] [--depth N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "guard"))
from guard_test import Rig, Session  # noqa: E402

AIM_SECONDS = 1.0
NOBODY = 65534
# Every method of the guard's, as a child's account may call it (wrong passwords, a budget that
# gives time), the bus's standard ones on its object and one it does not have; "+churn": a new
# connection for every few calls, each a name the guard has not seen.
METHODS = ["Saved", "Today", "Check", "Ask", "Status", "Overview", "History", "Plan", "Give", "Refuse",
           "Pause", "PauseDay", "Resume", "SetPassword", "SetPlan", "Exempt", "Limit", "Pair", "Pairings",
           "Unpair", "org.freedesktop.DBus.Introspectable.Introspect", "org.freedesktop.DBus.Peer.Ping",
           "org.freedesktop.DBus.Properties.GetAll", "NoSuchMethod", "Today+churn", "Saved+churn"]


def give(rig, args):
    """One `kelvara give 1` as the parent runs it, its time and whether it was given."""
    began = time.monotonic()
    result = subprocess.run([args.parent, "give", "1"], env=rig.env, input=f"{args.initial_password}\n",
                            capture_output=True, text=True, timeout=60)
    took = time.monotonic() - began
    return took, result.returncode == 0, (result.stdout + result.stderr).strip()


def flood_of(rig, args, method):
    name, _, mode = method.partition("+")
    words = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", args.flood,
             "--address", rig.address, "--method", name]
    if mode == "churn":
        words += ["--connections", str(min(args.connections, 50)), "--depth", "4", "--churn"]
    else:
        words += ["--connections", str(args.connections), "--depth", str(args.depth)]
    rig.tmp.chmod(0o755)  # the flood's account reaches the bus's socket
    return subprocess.Popen(words, env=rig.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def measure(args, method):
    with tempfile.TemporaryDirectory(prefix="flood-bench-") as tmp:
        rig = Rig(args, Path(tmp))
        flood = None
        try:
            rig.make_store("020:00")
            rig.start_bus()
            rig.add_session(0, Session("x11"))
            rig.start_guard()
            rig.guard_took_over()
            time.sleep(1)
            logged_before = len(rig.log_of("guard").splitlines())
            if method:
                flood = flood_of(rig, args, method)
                connected = flood.stdout.readline().strip()
                if not connected.startswith("connected"):
                    raise RuntimeError(f"the flood did not start: {connected} {flood.stdout.read()}")
                time.sleep(2)  # the flood's calls fill the bus and the guard's queue
            times, failures = [], []
            for _ in range(args.runs):
                took, given, said = give(rig, args)
                times.append(took)
                if not given:
                    failures.append(said.splitlines()[-1] if said else "no answer")
                time.sleep(0.3)
            answers = ""
            if flood:
                flood.terminate()
                out, _ = flood.communicate(timeout=30)
                answers = ", ".join(line.replace("org.kelvara.Guard.", "") for line in out.splitlines()
                                    if line and not line.startswith("connected"))
                flood = None
            logged = len(rig.log_of("guard").splitlines()) - logged_before
        finally:
            if flood:
                flood.kill()
                flood.wait()
            rig.stop_all()
    return times, failures, answers, logged


def main():
    parser = argparse.ArgumentParser()
    for option in ("guard", "parent", "flood", "create-store", "store-turn", "bus-config", "store-password",
                   "initial-password", "poweroff-command", "recorder-dir"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--methods", default=",".join(METHODS))
    parser.add_argument("--connections", type=int, default=200)
    parser.add_argument("--depth", type=int, default=120)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("flood_bench.py runs as root: the flood is another account's (setpriv to nobody)")
    print(f"`kelvara give 1` as root while uid {NOBODY} floods one method, {args.connections} connections "
          f"x {args.depth} calls in flight ('+churn': 50 connections x 4, each then closed and opened anew); "
          f"{args.runs} gives each (aim: under {AIM_SECONDS:.0f} s)")
    print(f"{'flooded method':<16}{'median s':>10}{'worst s':>10}{'failed':>8}{'guard lines':>13}  flood's answers")
    for method in [""] + [m for m in args.methods.split(",") if m]:
        times, failures, answers, logged = measure(args, method)
        label = method.rsplit(".", 1)[-1] if method else "(no flood)"
        print(f"{label:<16}{statistics.median(times):>10.2f}{max(times):>10.2f}{len(failures):>8}{logged:>13}  "
              f"{answers}", flush=True)
        for failure in sorted(set(failures)):
            print(f"{'':<16}failed: {failure}", flush=True)


if __name__ == "__main__":
    main()
