"""What open phone pages cost, and what floods do beside them: kelvara-web beside the real guard,
idle and then with many pages open on loopback, each a page load (its files and its first calls)
and an event stream held open; then, with those pages open, each flood that any account on the
machine can send over the loopback (tests/support/web_floods.py) while the paired phone asks for
the day every 0.2 s, each time on a new connection.

The rig of the page's tests: a private system bus with the logind stand-in and one counted
session, the real guard over a real store in a temporary folder, a phone paired with the guard's
Pair, and kelvara-web as an account of its own with a certificate made here. Prints kelvara-web's
CPU per minute and memory, the guard's CPU per minute, how far the guard's count moved against the
wall clock, and the longest wait between two events that any stream saw; for each flood the
phone's worst and median answer time and its refusals, kelvara-web's highest RSS and threads, and
the longest wait between two events of the open pages' streams.

    web_bench.py --web PATH --guard PATH --create-store PATH --bus-config PATH --page DIR
                 --store-password PW --initial-password PW [--pages N] [--seconds N] [--no-floods]
"""

import argparse
import asyncio
import json
import ssl
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "web"))
from guard_bench import memory  # noqa: E402
from web_floods import (Held, Phone, Target, endless_headers, loopback_address, rss_mb,  # noqa: E402
                        wrong_tokens_from_processes)
from web_test import WebRig  # noqa: E402

# PairedPhones::kMostPairings
MOST_PAIRINGS = 10
# What a phone's browser asks for when it opens the page, before its event stream.
PAGE_LOAD = ["/", "/page/page.css", "/page/page.js", "/chart.js/chart.min.js", "/api/today", "/api/history?days=14"]


def cpu_ms(pid):
    # Every thread's time on a CPU, in nanoseconds: /proc/PID/stat counts in ticks of 10 ms, too
    # coarse here, and the page's serving threads are threads of their own.
    return sum(int(path.read_text().split()[0]) for path in Path(f"/proc/{pid}/task").glob("*/schedstat")) / 1e6


def threads(pid):
    return len(list(Path(f"/proc/{pid}/task").iterdir()))


class Client:
    """One HTTP/1.1 connection over TLS, as a browser keeps it for several requests, from an address
    of its own with a pairing's token."""

    def __init__(self, rig, context, token, source):
        self.rig = rig
        self.context = context
        self.token = token
        self.source = source
        self.reader = self.writer = None

    async def open(self):
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", self.rig.port, ssl=self.context,
                                                                 server_hostname="127.0.0.1",
                                                                 local_addr=(self.source, 0))

    def close(self):
        if self.writer is not None:
            self.writer.close()
        self.reader = self.writer = None

    async def send(self, path):
        if self.writer is None:
            await self.open()
        self.writer.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.rig.port}\r\n"
                          f"Authorization: Bearer {self.token}\r\n\r\n".encode())
        await self.writer.drain()
        status = int((await self.reader.readline()).split()[1])
        headers = {}
        while (line := await self.reader.readline()) not in (b"\r\n", b""):
            name, _, value = line.decode().partition(":")
            headers[name.strip().lower()] = value.strip()
        return status, headers

    async def get(self, path):
        status, headers = await self.send(path)
        await self.reader.readexactly(int(headers.get("content-length", "0")))
        # The server ends a connection after a few requests, as it says.
        if headers.get("connection", "").lower() == "close":
            self.close()
        return status


class Page:
    """A phone's open page: its load, then its event stream, each event's arrival kept."""

    def __init__(self, rig, context, token, source):
        self.rig = rig
        self.context = context
        self.token = token
        self.source = source
        self.loaded = []  # each request's status
        self.events = []  # (monotonic time, remainingSeconds)
        self.refused = None

    async def run(self):
        page = Client(self.rig, self.context, self.token, self.source)
        for path in PAGE_LOAD:
            self.loaded.append(await page.get(path))
        page.close()
        stream = Client(self.rig, self.context, self.token, self.source)
        status, _ = await stream.send("/api/events")
        if status != 200:
            self.refused = status
            stream.close()
            return
        try:
            while line := await stream.reader.readline():
                if line.startswith(b"data: "):
                    self.events.append((time.monotonic(), json.loads(line[6:])["remainingSeconds"]))
        finally:
            stream.close()

    def gaps(self, since):
        times = [at for at, _ in self.events if at >= since]
        return [b - a for a, b in zip(times, times[1:])]


def pages_of(rig, count):
    """count open pages, each from a loopback address of its own, shared out between as many
    pairings as the guard keeps (their streams are seated by pairing)."""
    tokens = [rig.token]
    while len(tokens) < min(count, MOST_PAIRINGS):
        tokens.append(str(rig.call("Pair", rig.args.initial_password, f"phone {len(tokens) + 1}")))
    context = ssl.create_default_context(cafile=str(rig.cert))
    return [Page(rig, context, tokens[number % len(tokens)], loopback_address(500_000 + number))
            for number in range(count)]


async def hold(rig, pages, seconds):
    opened = pages_of(rig, pages)
    tasks = [asyncio.create_task(page.run()) for page in opened]
    # Every stream has its first event (or its refusal) before the minute starts.
    deadline = time.monotonic() + 30
    while any(not page.events and page.refused is None for page in opened) and time.monotonic() < deadline:
        await asyncio.sleep(0.1)
    sample = {"web": cpu_ms(rig.web.pid), "guard": cpu_ms(rig.guard.pid), "wall": time.monotonic(),
              "count": int(rig.call("Overview")["remainingSeconds"])}
    await asyncio.sleep(seconds)
    after = {"web": cpu_ms(rig.web.pid), "guard": cpu_ms(rig.guard.pid), "wall": time.monotonic(),
             "count": int(rig.call("Overview")["remainingSeconds"])}
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    return opened, sample, after


def measure(args, pages, seconds):
    with tempfile.TemporaryDirectory(prefix="web-bench-") as tmp:
        rig = WebRig(args, Path(tmp))
        try:
            rig.start_all("900:00")  # never reaches zero in the sample
            time.sleep(3)  # past the start
            opened, before, after = asyncio.run(hold(rig, pages, seconds))
            mem = memory(rig.web.pid)
            mem["threads"] = threads(rig.web.pid)
        finally:
            rig.stop_all()
    wall = after["wall"] - before["wall"]
    per_minute = 60 / wall
    streams = [page for page in opened if page.refused is None and page.events]
    gaps = [max(page.gaps(before["wall"]), default=float("inf")) for page in streams]
    # A count that stood still for one of the page's seconds and then moved by two.
    skipped = [sum(1 for gap in page.gaps(before["wall"]) if gap > 1.5) for page in streams]
    loads = [status for page in opened for status in page.loaded]
    return {
        "web_cpu": (after["web"] - before["web"]) * per_minute,
        "guard_cpu": (after["guard"] - before["guard"]) * per_minute,
        "memory": mem,
        "wall": wall,
        "counted": before["count"] - after["count"],
        "streams": len(streams),
        "refused": sorted({page.refused for page in opened if page.refused is not None}),
        "skipped": max(skipped, default=0),
        "loads_ok": sum(1 for status in loads if status == 200),
        "load_refusals": sorted({status for status in loads if status != 200}),
        "loads": len(loads),
        "gap_max": max(gaps, default=float("nan")),
        "gap_median": statistics.median(gaps) if gaps else float("nan"),
    }


def hold_endless(target, seconds):
    """Connections of endless header lines one after another for seconds: how many."""
    count, began = 0, time.monotonic()
    while time.monotonic() - began < seconds:
        endless_headers(target)
        count += 1
    return f"{count} connections"


def unread(target, seconds, count=256):
    """count connections, 16 from each address, that each ask for the chart library (the page's
    largest file) and never read the answer, kept seconds."""
    kept = []

    def one(number):
        try:
            connection = target.connect(loopback_address(900_000 + number // 16), timeout=10)
            connection.sendall(b"GET /chart.js/chart.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            kept.append(connection)
        except (OSError, ssl.SSLError):
            pass
    asking = [threading.Thread(target=one, args=(number,)) for number in range(count)]
    for thread in asking:
        thread.start()
    for thread in asking:
        thread.join()
    time.sleep(seconds)
    for connection in kept:
        connection.close()
    return f"{len(kept)} of {count} connected"


def held(target, seconds, **kwargs):
    connections = Held(target, 200, **kwargs)
    connections.start()
    time.sleep(seconds)
    connections.stop()
    return (f"{connections.opened} opened, {len(connections.kept)} let go, kept at most "
            f"{max(connections.kept, default=0):.1f} s")


FLOODS = [
    # (what, its run: rig, target, the phone's pairing -> what it says of itself)
    ("4200 wrong tokens, each from its own address",
     lambda rig, target, pairing: str(wrong_tokens_from_processes(rig.port, rig.cert, 4200, pairing))),
    ("200 slow TLS heads, a line every 2 s, 20 s",
     lambda rig, target, pairing: held(target, 20, tls=True, spread=True, interval=2.0)),
    ("200 idle TCP from one address, 20 s",
     lambda rig, target, pairing: held(target, 20, tls=False, spread=False, interval=2.0)),
    ("endless header lines, 25 s", lambda rig, target, pairing: hold_endless(target, 25)),
    ("256 answers of 199 KB never read, 15 s", lambda rig, target, pairing: unread(target, 15)),
]


class Sampler(threading.Thread):
    """kelvara-web's RSS and threads, ten times a second: the highest."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.rss, self.threads = pid, 0.0, 0
        self.halt = threading.Event()

    def run(self):
        while not self.halt.wait(0.1):
            self.rss = max(self.rss, rss_mb(self.pid))
            self.threads = max(self.threads, threads(self.pid))

    def stop(self):
        self.halt.set()
        self.join()
        return self


def flooded(args, pages):
    """Each flood beside pages open pages and the paired phone asking."""
    results = []
    with tempfile.TemporaryDirectory(prefix="web-bench-") as tmp:
        rig = WebRig(args, Path(tmp))
        try:
            rig.start_all("900:00")
            time.sleep(1)
            opened = pages_of(rig, pages)
            stop = threading.Event()

            async def keep():
                tasks = [asyncio.create_task(page.run()) for page in opened]
                await asyncio.get_running_loop().run_in_executor(None, stop.wait)
                for task in tasks:
                    task.cancel()
                await asyncio.gather(*tasks, return_exceptions=True)
            running = threading.Thread(target=asyncio.run, args=(keep(),), daemon=True)
            running.start()
            deadline = time.monotonic() + 30
            while any(not page.events and page.refused is None for page in opened) and time.monotonic() < deadline:
                time.sleep(0.1)
            target = Target(rig.port, rig.cert)
            pairing = rig.token.split("$")[1]
            for what, flood in FLOODS:
                sampler = Sampler(rig.web.pid)
                sampler.start()
                phone = Phone(target, rig.token, interval=0.2)
                began = time.monotonic()
                phone.start()
                said = flood(rig, target, pairing)
                time.sleep(1)
                phone.stop()
                sampler.stop()
                gaps = [max(page.gaps(began), default=float("inf")) for page in opened if page.refused is None]
                took = [answer for answer, status in phone.answers if status == 200]
                results.append({"what": what, "said": said, "worst": phone.worst(), "asked": len(phone.answers),
                                "median": statistics.median(took) if took else float("nan"),
                                "refused": phone.refused(), "rss": sampler.rss, "threads": sampler.threads,
                                "gap": max(gaps, default=float("nan")),
                                "streams": sum(1 for page in opened if page.events and page.refused is None)})
            stop.set()
            running.join(timeout=10)
        finally:
            rig.stop_all()
    return results


def main():
    parser = argparse.ArgumentParser()
    for option in ("web", "guard", "create-store", "bus-config", "page", "store-password", "initial-password"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--pages", type=int, default=50)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--no-floods", action="store_true")
    args = parser.parse_args()
    args.parent = None
    print(f"kelvara-web beside the guard on loopback, {args.seconds} s samples: no page open, then {args.pages} "
          "pages each loaded and holding its event stream")
    print(f"{'state':<22}{'web CPU ms/min':>15}{'RSS MB':>8}{'PSS MB':>8}{'anon MB':>8}{'threads':>8}"
          f"{'guard CPU ms/min':>17}{'count moved':>12}{'wall s':>8}  longest gap s")
    for label, pages in (("no page open", 0), (f"{args.pages} pages open", args.pages)):
        got = measure(args, pages, args.seconds)
        mem = got["memory"]
        gap = f"{got['gap_max']:.2f} (median {got['gap_median']:.2f})" if pages else "-"
        print(f"{label:<22}{got['web_cpu']:>15.0f}{mem['Rss']:>8.1f}{mem['Pss']:>8.1f}{mem['Anonymous']:>8.1f}"
              f"{mem['threads']:>8}{got['guard_cpu']:>17.0f}{got['counted']:>12}{got['wall']:>8.1f}  {gap}")
        if pages:
            print(f"  {got['streams']} of {pages} streams open and told every second; page loads "
                  f"{got['loads_ok']} of {got['loads']} answered 200"
                  + (f" (the others {got['load_refusals']})" if got["load_refusals"] else "")
                  + f"; at most {got['skipped']} gaps over 1.5 s in a stream"
                  + (f"; refused with {got['refused']}" if got["refused"] else ""))
            off = got["counted"] - got["wall"]
            print(f"  the guard's count moved {got['counted']} s in {got['wall']:.1f} s of wall clock "
                  f"({off:+.1f} s)")
    if args.no_floods:
        return
    print(f"\nEach flood beside {args.pages} open pages, the paired phone asking every 0.2 s on a new connection")
    print(f"{'flood':<46}{'phone worst s':>14}{'median s':>9}{'asked':>6}{'refused':>8}{'RSS MB':>8}"
          f"{'threads':>8}{'streams':>8}  longest gap s")
    for got in flooded(args, args.pages):
        print(f"{got['what']:<46}{got['worst']:>14.3f}{got['median']:>9.3f}{got['asked']:>6}{len(got['refused']):>8}"
              f"{got['rss']:>8.1f}{got['threads']:>8}{got['streams']:>8}  {got['gap']:.2f}")
        print(f"  {got['said']}" + (f"; refused {got['refused'][:5]}" if got["refused"] else ""))


if __name__ == "__main__":
    main()
