"""What open phone pages cost: kelvara-web beside the real guard, idle and then with many pages open
on loopback, each a page load (its files and its first calls) and an event stream held open.

The rig of the page's tests: a private system bus with the logind stand-in and one counted
session, the real guard over a real store in a temporary folder, a phone paired with the guard's
Pair, and kelvara-web as an account of its own with a certificate made here. Prints kelvara-web's
CPU per minute and memory, the guard's CPU per minute, how far the guard's count moved against the
wall clock, and the longest wait between two events that any stream saw.

    web_bench.py --web PATH --guard PATH --create-store PATH --bus-config PATH --page DIR
                 --store-password PW --initial-password PW [--pages N] [--seconds N]
"""

import argparse
import asyncio
import json
import ssl
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "web"))
from guard_bench import memory  # noqa: E402
from web_test import WebRig  # noqa: E402

# What a phone's browser asks for when it opens the page, before its event stream.
PAGE_LOAD = ["/", "/page/page.css", "/page/page.js", "/chart.js/chart.min.js", "/api/today", "/api/history?days=14"]


def cpu_ms(pid):
    # Every thread's time on a CPU, in nanoseconds: /proc/PID/stat counts in ticks of 10 ms, too
    # coarse here, and the page's serving threads are threads of their own.
    return sum(int(path.read_text().split()[0]) for path in Path(f"/proc/{pid}/task").glob("*/schedstat")) / 1e6


def threads(pid):
    return len(list(Path(f"/proc/{pid}/task").iterdir()))


class Client:
    """One HTTP/1.1 connection over TLS, as a browser keeps it for several requests."""

    def __init__(self, rig, context):
        self.rig = rig
        self.context = context
        self.reader = self.writer = None

    async def open(self):
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", self.rig.port, ssl=self.context,
                                                                 server_hostname="127.0.0.1")

    def close(self):
        if self.writer is not None:
            self.writer.close()
        self.reader = self.writer = None

    async def send(self, path):
        if self.writer is None:
            await self.open()
        self.writer.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.rig.port}\r\n"
                          f"Cookie: kelvara={self.rig.token}\r\n\r\n".encode())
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

    def __init__(self, rig, context):
        self.rig = rig
        self.context = context
        self.loaded = []  # each request's status
        self.events = []  # (monotonic time, remainingSeconds)
        self.refused = None

    async def run(self):
        page = Client(self.rig, self.context)
        for path in PAGE_LOAD:
            self.loaded.append(await page.get(path))
        page.close()
        stream = Client(self.rig, self.context)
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


async def hold(rig, pages, seconds):
    context = ssl.create_default_context(cafile=str(rig.cert))
    opened = [Page(rig, context) for _ in range(pages)]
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


def main():
    parser = argparse.ArgumentParser()
    for option in ("web", "guard", "create-store", "bus-config", "page", "store-password", "initial-password"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--pages", type=int, default=50)
    parser.add_argument("--seconds", type=int, default=60)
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


if __name__ == "__main__":
    main()
