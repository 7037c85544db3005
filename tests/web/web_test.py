#!/usr/bin/python3
"""The phone page's daemon against the real guard, one case a run:

    web_test.py CASE --web WEB --guard GUARD --create-store TOOL --bus-config CONF --page DIR
                --store-password PW --initial-password PW

A private system bus with python3-dbusmock's logind stand-in, the real guard over a store made by
the installation's tool, a phone paired with the guard's own Pair, and kelvara-web as an account of
its own (as systemd's DynamicUser runs it) with a certificate the case makes; the phone is
python's requests over HTTPS."""

import argparse
import base64
import datetime
import json
import math
import os
import pwd
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import requests
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from guard_rig import (CALL_AS, GuardRig, RigFailure, Session, certificate_fingerprint, fail,  # noqa: E402
                       key_fingerprint, make_certificate, public_key_der)
from web_rig import NOBODY, WebPage  # noqa: E402

A_WRONG_TOKEN = "pair$00000000$" + "0" * 64
MOST_STREAMS = 64  # WebServer::kMostStreams
IDENTITY_LABEL = b"kelvara-web identity v1\n"
HISTORY_DAYS = 400  # what the guard keeps


def seeded_day(back):
    """A day the guard kept, back days before today: budget, used and extra seconds of a pattern."""
    budget = 3600 + (back % 7) * 600
    return {"budgetSeconds": budget, "usedSeconds": min(budget + 600, 1200 + (back * 37) % 4000),
            "restorations": back % 11 == 0, "extraSeconds": 900 if back % 5 == 0 else 0}


class WebRig(GuardRig):
    def __init__(self, args, tmp: Path):
        super().__init__(tmp, args.guard, args.bus_config, tmp / "appdata" / "Quillmar", tmp / "calls.log")
        self.args = args

    def sql(self, statement):
        key = self.args.store_password.replace("'", "''")
        subprocess.run(["sqlcipher", "-batch", "-noheader", str(self.store)],
                       input=f"PRAGMA key='{key}';\n.timeout 2000\n{statement}\n", capture_output=True, text=True,
                       check=True)

    def start_all(self, start="030:00", history=0):
        """history: the days before today that the guard finds kept in its ledger."""
        self.tmp.chmod(0o755)  # the page's account reaches the bus's socket and its certificate
        if history:
            self.ledger.mkdir(mode=0o700)
            today = datetime.date.today()
            lines = []
            for back in range(history, 0, -1):
                day = seeded_day(back)
                lines.append(f"{today - datetime.timedelta(days=back)} {day['budgetSeconds']} {day['usedSeconds']} "
                             f"{int(day['restorations'])} {day['extraSeconds']}\n")
            (self.ledger / "history").write_text("".join(lines))
        self.data.mkdir(parents=True)
        self.data.chmod(0o1777)
        made = subprocess.run([self.args.create_store, str(self.data)], capture_output=True, text=True)
        if made.returncode != 0:
            fail(f"no store: {made.stderr}")
        self.sql(f"update SetTable set Resttime='{start}';")
        self.start_bus()
        self.add_session(0, Session("x11"))
        self.start_guard()
        self.wait_for_guard_on_bus()
        self.token = str(self.call("Pair", self.args.initial_password, "phone"))
        self.start_web()

    def start_web(self):
        page = WebPage(self, self.args.web, self.args.page)
        self.cert, self.port, self.base, self.web = page.cert, page.port, page.base, page.process

    def ask(self, method, path, token=None, body=None, raw=None, stream=False):
        headers = {}
        if token is not None:
            headers["Cookie"] = f"kelvara={token}"
        if body is not None:
            raw = json.dumps(body)
        if raw is not None:
            headers["Content-Type"] = "application/json"
        return requests.request(method, self.base + path, headers=headers, data=raw, verify=str(self.cert),
                                timeout=10, stream=stream)

    def kelvara_pair(self, name, certificate=None):
        """`kelvara pair` as the parent runs it for this page: the address its QR code holds, the
        token in it, and the certificate's fingerprint printed below (colon-separated)."""
        result = subprocess.run([self.args.parent, "pair", name, "--address", "127.0.0.1", "--port", str(self.port),
                                 "--certificate", str(certificate or self.cert)], env=self.env,
                                input=f"{self.args.initial_password}\n", capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            fail(f"`kelvara pair` gave {result.returncode}: {result.stdout}{result.stderr}")
        found = re.search(r"^(https://127\.0\.0\.1:\d+/pair#(pair\$[0-9a-f]{8}\$[0-9a-f]{64})&fp=([A-Za-z0-9_-]{43}))$",
                          result.stdout, re.MULTILINE)
        printed = re.findall(r"^  ((?:[0-9A-F]{2}:){15}[0-9A-F]{2})$", result.stdout, re.MULTILINE)
        if not found or len(printed) != 2:
            fail(f"`kelvara pair` printed no address with a key's fingerprint, or no certificate's: {result.stdout}")
        return found.group(1), found.group(2), ":".join(printed)

    def today(self):
        answer = self.ask("GET", "/api/today", self.token)
        if answer.status_code != 200:
            fail(f"GET /api/today gave {answer.status_code}: {answer.text}")
        return answer.json()


def remaining_text(total):
    return f"{total // 60:03d}:{total % 60:02d}"


def expect(answer, status, what):
    if answer.status_code != status:
        fail(f"{what}: {answer.status_code}, not {status}: {answer.text}")
    return answer


def actions(rig):
    """Every call of the page with the paired phone's token, each seen in the guard's own answers."""
    rig.start_all("030:00", history=HISTORY_DAYS)
    # The guard's first second hears of the child's session.
    deadline = time.monotonic() + 5
    while not rig.today()["countedSessions"] and time.monotonic() < deadline:
        time.sleep(0.1)
    shown = rig.today()
    # The guard's own fields: nothing read back from its status's wording.
    overview = rig.call("Overview")
    fields = {"today": overview["day"], "budgetSeconds": overview["budgetSeconds"],
              "budget": remaining_text(overview["budgetSeconds"]), "paused": False, "pause": "none",
              "countedBy": "guard", "countedSessions": [{"id": "c0", "user": "child0"}], "exempt": [],
              "extraTodayMinutes": 0, "extraTodaySeconds": 0, "request": {"id": 0, "state": "none"},
              "plan": list(rig.call("Plan")), "restorations": []}
    for name, value in fields.items():
        if shown.get(name) != value:
            fail(f"today's {name} is {shown.get(name)!r}, not the guard's {value!r}: {shown}")
    if not 29 * 60 <= shown["remainingSeconds"] <= 30 * 60:
        fail(f"today is not the guard's: {shown}")
    # The child asks; the parent's phone sees who asked.
    request = rig.call_as(1000, "Ask")
    shown = rig.today()
    asked = rig.call("Overview")
    if shown["request"] != {"id": request, "state": "open", "from": asked["requestFrom"], "at": asked["requestAt"]} \
            or not asked["requestFrom"] or not asked["requestAt"]:
        fail(f"the open request is not shown: {shown['request']}")
    before = shown["remainingSeconds"]
    cases = [
        # (method, path, body, status, check of the day after it)
        ("POST", "/api/give", {"minutes": 15}, 200,
         lambda day: day["request"]["state"] == "given" and day["request"]["minutes"] == 15
         and day["extraTodaySeconds"] == 15 * 60 and day["extraTodayMinutes"] == 15
         and before + 15 * 60 - 10 <= day["remainingSeconds"] <= before + 15 * 60),
        ("POST", "/api/refuse", None, 409, None),  # nothing open any more
        ("POST", "/api/pause", None, 200,
         lambda day: day["paused"] and day["pause"] == "day" and day["countedBy"] == "paused"),
        ("POST", "/api/resume", None, 200, lambda day: not day["paused"] and day["pause"] == "none"),
        ("POST", "/api/plan", {"minutes": 90, "weekdays": [1, 2, 3, 4, 5, 6, 7]}, 200,
         lambda day: day["plan"] == [90] * 7),
        ("POST", "/api/plan", {"minutes": 1000, "weekdays": [1]}, 400, None),
        ("POST", "/api/plan", {"minutes": 60, "weekdays": []}, 400, None),
        ("POST", "/api/plan", {"minutes": 60, "weekdays": [8]}, 400, None),
        ("POST", "/api/give", {"minutes": 0}, 400, None),
        ("POST", "/api/give", {"minutes": "5"}, 400, None),
        ("POST", "/api/give", {}, 400, None),
        ("GET", "/api/give", None, 405, None),
        ("GET", "/api/nothing", None, 404, None),
    ]
    for method, path, body, status, check in cases:
        answer = expect(rig.ask(method, path, rig.token, body=body), status, f"{method} {path} {body}")
        if check is not None and not check(answer.json()):
            fail(f"{method} {path} {body}: the day after it is {answer.json()}")
    # A new request, refused from the phone.
    rig.call_as(NOBODY, "Ask")
    expect(rig.ask("POST", "/api/refuse", rig.token), 200, "refuse")
    if rig.today()["request"]["state"] != "refused":
        fail(f"the refused request shows {rig.today()['request']}")
    # An exempt account and a count put back, as the guard lists them.
    rig.call("Exempt", rig.args.initial_password, "nobody")
    rig.sql("update SetTable set Resttime='500:00';")
    deadline = time.monotonic() + 10
    while not rig.today()["restorations"]:
        if time.monotonic() > deadline:
            fail(f"the raised count is not among today's restorations: {rig.today()}")
        time.sleep(0.2)
    shown = rig.today()
    put_back = shown["restorations"][0]
    if shown["exempt"] != [{"name": "nobody", "uid": NOBODY}] or put_back["kind"] != "count-raised" \
            or put_back["times"] != 1 or "500:00" not in put_back["detail"] or put_back["firstAt"] != put_back["lastAt"]:
        fail(f"the exempt account or the restoration is not the guard's: {shown}")
    # The history: the guard's own days, latest first.
    days = expect(rig.ask("GET", "/api/history?days=3", rig.token), 200, "history").json()["days"]
    if not days or days[0]["extraSeconds"] != 15 * 60 or days[0]["day"] != rig.today()["today"]:
        fail(f"the history is not the guard's: {days}")
    for query in ("days=0", "days=401", "days=x", "days=-1"):
        expect(rig.ask("GET", f"/api/history?{query}", rig.token), 400, f"history {query}")
    # What the page's year asks: all the guard keeps, today and the days before it as they were.
    today = datetime.date.fromisoformat(days[0]["day"])
    for asked, given in ((30, 30), (366, 366), (HISTORY_DAYS, HISTORY_DAYS)):
        kept = expect(rig.ask("GET", f"/api/history?days={asked}", rig.token), 200, f"history {asked}").json()["days"]
        if len(kept) != given or kept[0]["day"] != str(today):
            fail(f"history?days={asked} gave {len(kept)} days from {kept[0]['day'] if kept else None}")
        for back, day in enumerate(kept[1:], start=1):
            wanted = dict(seeded_day(back), day=str(today - datetime.timedelta(days=back)))
            wanted["restorations"] = int(wanted["restorations"])
            if day != wanted:
                fail(f"history?days={asked}: {back} days back is {day}, not {wanted}")


def access(rig):
    """Who gets in: no token, a wrong one (and its wait), a revoked one."""
    rig.start_all()
    for method, path in (("GET", "/api/today"), ("GET", "/api/history"), ("POST", "/api/give"), ("GET", "/api/events"),
                         ("POST", "/api/pause"), ("GET", "/api/nothing")):
        answer = expect(rig.ask(method, path), 401, f"{method} {path} with no token")
        if answer.json() != {"error": "unpaired"}:
            fail(f"{method} {path} with no token said more: {answer.text}")
    # A wrong token: 401, then the address waits 1 s, then 2 s, before its next one is looked at.
    expect(rig.ask("GET", "/api/today", A_WRONG_TOKEN), 401, "a wrong token")
    waited = expect(rig.ask("GET", "/api/today", rig.token), 429, "the right token at once after a wrong one")
    if waited.headers.get("Retry-After") != "1":
        fail(f"the first wait is not a second: {waited.headers}")
    time.sleep(1.1)
    expect(rig.ask("POST", "/api/pair", body={"token": "pair$nothing"}), 401, "a token of no shape")
    waited = expect(rig.ask("GET", "/api/today", rig.token), 429, "the right token after two wrong ones")
    if waited.headers.get("Retry-After") != "2":
        fail(f"the second wait is not two seconds: {waited.headers}")
    time.sleep(2.1)
    # Pairing sets the cookie the page then sends.
    paired = expect(rig.ask("POST", "/api/pair", body={"token": rig.token}), 200, "pairing")
    cookie = paired.headers.get("Set-Cookie", "")
    for part in (f"kelvara={rig.token}", "Secure", "HttpOnly", "SameSite=Strict"):
        if part not in cookie:
            fail(f"the pairing's cookie has no {part}: {cookie}")
    expect(rig.ask("GET", "/api/today", rig.token), 200, "the right token after the wait")
    # A wrong token's 401 says nothing more than no token's.
    time.sleep(0.1)
    wrong = expect(rig.ask("GET", "/api/today", A_WRONG_TOKEN), 401, "a wrong token again")
    if wrong.json() != {"error": "unpaired"}:
        fail(f"a wrong token learned more: {wrong.text}")
    time.sleep(1.1)
    # Revoked: no change goes through from that moment, and nothing is read a few seconds later.
    pairing_id = rig.token.split("$")[1]
    rig.call("Unpair", rig.args.initial_password, pairing_id)
    expect(rig.ask("POST", "/api/give", rig.token, body={"minutes": 5}), 401, "a revoked token's give")
    time.sleep(1.1)
    time.sleep(3.1)
    expect(rig.ask("GET", "/api/today", rig.token), 401, "a revoked token's read")
    if "pause" in rig.status() and "paused: no" not in rig.status():
        fail(f"a refused call changed the day: {rig.status()}")


def limits(rig):
    """Bodies that are no JSON object, a body too long, a client that sends slowly, streams up to
    the bound and one more."""
    rig.start_all()
    for raw in ("{", "[1]", "5", "nothing", "{\"minutes\": 5"):
        expect(rig.ask("POST", "/api/give", rig.token, raw=raw), 400, f"the body {raw!r}")
    expect(rig.ask("POST", "/api/give", rig.token, raw=json.dumps({"minutes": 5, "pad": "x" * 5000})), 413,
           "a body over 4 KiB")
    # A client that opens a connection and sends half a request: the server lets it go after its
    # read time-out, and answers others meanwhile.
    context = ssl.create_default_context(cafile=str(rig.cert))
    slow = context.wrap_socket(socket.create_connection(("127.0.0.1", rig.port)), server_hostname="127.0.0.1")
    slow.sendall(b"GET /api/today HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    expect(rig.ask("GET", "/api/today", rig.token), 200, "another phone beside a slow client")
    slow.settimeout(20)
    try:
        answer = slow.recv(4096)
    except (ConnectionError, ssl.SSLError):
        answer = b""
    except socket.timeout:
        fail("a client that never finished its request was kept 20 s")
    if answer.startswith(b"HTTP/1.1 200"):
        fail(f"half a request was answered: {answer[:100]}")
    slow.close()
    # As many streams as the daemon holds open, each on a serving thread of its own; one more is
    # told to come back, and the page's calls are answered beside them all.
    streams = []
    try:
        for number in range(MOST_STREAMS):
            streams.append(expect(rig.ask("GET", "/api/events", rig.token, stream=True), 200, f"stream {number + 1}"))
        over = expect(rig.ask("GET", "/api/events", rig.token), 503, "a stream beyond the bound")
        if over.headers.get("Retry-After") != "5":
            fail(f"a stream beyond the bound is not told when to come back: {over.headers}")
        expect(rig.ask("GET", "/api/today", rig.token), 200, "the page's call beside every stream")
    finally:
        for stream in streams:
            stream.close()
    # Ended, they make room again.
    deadline = time.monotonic() + 10
    while True:
        with rig.ask("GET", "/api/events", rig.token, stream=True) as again:
            if again.status_code == 200:
                break
        if time.monotonic() > deadline:
            fail("the ended streams were not let go")
        time.sleep(0.5)


def events(rig):
    """The event stream: the day at once, then the count as it moves, then a change the guard tells."""
    rig.start_all("030:00")
    stream = expect(rig.ask("GET", "/api/events", rig.token, stream=True), 200, "the event stream")
    if not stream.headers.get("Content-Type", "").startswith("text/event-stream"):
        fail(f"the stream is {stream.headers.get('Content-Type')}")
    seen = []
    deadline = time.monotonic() + 20
    for line in stream.iter_lines(decode_unicode=True):
        if line.startswith("data: "):
            seen.append(json.loads(line[6:]))
            # Two of the daemon's seconds may fall in one of the guard's: the count has moved by the third.
            if len(seen) == 3:
                rig.call("PauseDay", rig.args.initial_password)
            if seen[-1]["paused"]:
                break
        if time.monotonic() > deadline:
            break
    stream.close()
    counts = [day["remainingSeconds"] for day in seen]
    if len(seen) < 4 or min(counts[1:3]) >= counts[0] or not seen[-1]["paused"]:
        fail(f"the stream did not follow the day: {[(d['remainingSeconds'], d['paused']) for d in seen]}")


def switch(rig):
    """`kelvara web on|off`: the guard checks the password first; root runs systemctl (this build's
    recorder), anyone else is told what to run."""
    rig.start_all()
    password = rig.args.initial_password

    def kelvara(words, typed, user=None):
        return subprocess.run([rig.args.parent, *words], env=rig.env, input=typed, capture_output=True, text=True,
                              timeout=30, preexec_fn=(lambda: os.setuid(user)) if user is not None else None)

    def recorded():
        log = rig.recorder_log
        return [line.split(" ", 2)[2] for line in log.read_text().splitlines()
                if line.split(" ")[1] == "systemctl"] if log.exists() else []

    cases = [
        # (words, typed, as user, exit status, what it says, what systemctl was asked since)
        (["web", "maybe"], "", None, 2, "usage: kelvara web on|off", []),
        (["web"], "", None, 2, "usage: kelvara web on|off", []),
        (["web", "on"], "123\n", None, 3, "", []),
        (["web", "on"], f"{password}\n", NOBODY, 4, "systemctl enable --now kelvara-web.service", []),
        (["web", "on"], f"{password}\n", None, 0, "the phone page is on", ["enable --now kelvara-web.service"]),
        (["web", "off"], f"{password}\n", None, 0, "the phone page is off", ["disable --now kelvara-web.service"]),
    ]
    for words, typed, user, code, said, asked in cases:
        before = len(recorded())
        # A wrong password's wait is the account's: each case starts after it.
        time.sleep(1.1)
        result = kelvara(words, typed, user)
        if result.returncode != code or said not in result.stdout + result.stderr:
            fail(f"`kelvara {' '.join(words)}` as {user} gave {result.returncode}, not {code} with {said!r}: "
                 f"{result.stdout}{result.stderr}")
        if recorded()[before:] != asked:
            fail(f"`kelvara {' '.join(words)}` as {user} ran systemctl {recorded()[before:]}, not {asked}")
        if password in result.stdout + result.stderr:
            fail("the password was shown")


def identity(rig):
    """The server's proof of its certificate's key, asked by the page before a token leaves it: open
    to anyone, the certificate's own public key and a signature of the label and the nonce by its
    key, for that nonce alone; a nonce of the wrong shape refused. `kelvara pair` puts that key's
    SHA-256 in the address and prints the certificate's own."""
    rig.start_all()
    spki = public_key_der(rig.cert)
    key = serialization.load_der_public_key(spki)
    cases = [
        # (nonce as the query has it, status)
        ("A" * 43, 200), ("Zq3-_" + "x" * 11, 200), ("_" * 128, 200),
        ("a" * 15, 400), ("a" * 129, 400), ("a" * 20 + "%2B", 400), ("a" * 20 + "%3D", 400), ("a" * 20 + "%0A", 400),
        ("", 400), (None, 400),
    ]
    for nonce, status in cases:
        path = "/api/identity" + ("" if nonce is None else f"?nonce={nonce}")
        answer = expect(rig.ask("GET", path), status, path)
        if status != 200:
            continue
        proof = answer.json()
        if base64.b64decode(proof["spki"]) != spki:
            fail(f"{path}: the public key is not the certificate's: {proof}")
        signature = base64.b64decode(proof["signature"])
        if len(signature) != 64:
            fail(f"{path}: the signature is not r and s side by side: {len(signature)} bytes")
        der = encode_dss_signature(int.from_bytes(signature[:32], "big"), int.from_bytes(signature[32:], "big"))
        try:
            key.verify(der, IDENTITY_LABEL + nonce.encode(), ec.ECDSA(hashes.SHA256()))
        except InvalidSignature:
            fail(f"{path}: the signature does not verify with the certificate's key")
        for other in (nonce.encode(), IDENTITY_LABEL + b"another nonce"):
            try:
                key.verify(der, other, ec.ECDSA(hashes.SHA256()))
                fail(f"{path}: the signature verifies for {other!r} too")
            except InvalidSignature:
                pass
    # Asked by anyone, it is never a wrong token's wait.
    expect(rig.ask("GET", "/api/today", rig.token), 200, "the token after the identity's questions")

    address, token, printed = rig.kelvara_pair("tablet")
    if not address.endswith("&fp=" + key_fingerprint(rig.cert)):
        fail(f"the address does not carry the SHA-256 of the certificate's public key: {address}")
    if certificate_fingerprint(rig.cert) != printed:
        fail(f"`kelvara pair` printed {printed}, openssl says {certificate_fingerprint(rig.cert)}")
    expect(rig.ask("POST", "/api/pair", body={"token": token}), 200, "the token of `kelvara pair`'s address")


def months_of(days):
    """The year as the page must draw it: the twelve months up to the latest day, each the rounded
    average minutes a day of the used, budget and extra seconds over the days kept in it."""
    latest = datetime.date.fromisoformat(days[0]["day"])
    months = []
    year, month = latest.year, latest.month
    for _ in range(12):
        months.insert(0, (year, month))
        year, month = (year - 1, 12) if month == 1 else (year, month - 1)
    averages = {field: [] for field in ("usedSeconds", "budgetSeconds", "extraSeconds")}
    for year, month in months:
        kept = [day for day in days if day["day"].startswith(f"{year}-{month:02d}")]
        for field, values in averages.items():
            values.append(math.floor(sum(day[field] for day in kept) / len(kept) / 60 + 0.5) if kept else None)
    return averages


def browser(rig):
    """The page in Debian's Chromium (tests/web/browser/page_test.js): paired from the address that
    `kelvara pair` prints, once the server proved its key; an address with another certificate's
    fingerprint, or a server's proof that does not verify, warns and never sends the token; the
    count live before the chart library, the machine named, the child's request answered, empty and
    out-of-range fields refused, one day of the plan changed and only it saved, requests that come
    while the page is open made known, the year drawn, the phone ending its own pairing;
    screenshots in the artifacts. The guard's plan and pairings are checked after it."""
    here = Path(__file__).resolve().parent / "browser"
    if not (here / "node_modules" / "playwright-core").is_dir() or not Path("/usr/bin/chromium").exists():
        fail("no playwright-core or chromium: run scripts/install-deps.sh")
    rig.start_all("030:00", history=HISTORY_DAYS)
    rig.call_as(NOBODY, "Ask")
    address, token, _ = rig.kelvara_pair("phone")
    # Another machine's certificate in the code, and a token of its own that must never leave the page.
    other, _ = make_certificate(rig.tmp, "other")
    _, kept_back, _ = rig.kelvara_pair("kept back")
    wrong = f"{rig.base}/pair#{kept_back}&fp={key_fingerprint(other)}"
    right_for_kept_back = f"{rig.base}/pair#{kept_back}&fp={key_fingerprint(rig.cert)}"
    artifacts = Path(rig.args.artifacts)
    artifacts.mkdir(parents=True, exist_ok=True)
    plan = list(rig.call("Plan"))
    change = {"weekday": 3, "minutes": 95 if plan[2] != 95 else 85}
    settings = rig.tmp / "browser.json"
    settings.write_text(json.dumps({
        "base": rig.base, "address": address, "token": token, "wrong": wrong, "keptBack": kept_back,
        "forged": right_for_kept_back, "artifacts": str(artifacts),
        "year": months_of(expect(rig.ask("GET", f"/api/history?days={HISTORY_DAYS}", rig.token), 200,
                                 "the year's days").json()["days"]),
        "machine": socket.gethostname(), "plan": plan, "planChange": change,
        # Accounts every Debian has: the bus looks a caller's uid up.
        "ask": [sys.executable, "-c", CALL_AS, rig.address, "Ask", "()"],
        "askers": [pwd.getpwnam("daemon").pw_uid, pwd.getpwnam("bin").pw_uid],
    }))
    result = subprocess.run(["node", str(here / "page_test.js"), str(settings)],
                            capture_output=True, text=True, timeout=150, env=dict(os.environ, HOME=str(rig.tmp)))
    if result.returncode != 0:
        fail(f"the page in Chromium: {result.stdout}{result.stderr}")
    print(result.stdout, end="")  # the times to the first figure among its lines
    saved = list(rig.call("Plan"))
    if saved != [change["minutes"] if day == change["weekday"] else was for day, was in enumerate(plan, start=1)]:
        fail(f"the guard's plan after one day's change is {saved}, was {plan}")
    # The phone's own pairing: ended by the guard, or kept (a guard that cannot end it from a
    # phone) and named for the parent.
    ours = token.split("$")[1]
    paired = [str(pairing[0]) for pairing in rig.call("Pairings", rig.args.initial_password)]
    if ("unpair: ended" in result.stdout) == (ours in paired) or \
            ("unpair: ended" not in result.stdout and f"unpair: kept {ours}" not in result.stdout):
        fail(f"the page's unpairing of {ours} said {result.stdout!r}; the guard has {paired}")    # The token held back is a good one: had the page sent it, this server would have paired it.
    expect(rig.ask("POST", "/api/pair", body={"token": kept_back}), 200, "the token the page held back")


CASES = {"actions": actions, "browser": browser, "access": access, "limits": limits, "events": events, "switch": switch,
         "identity": identity}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("web", "guard", "create-store", "bus-config", "page", "store-password", "initial-password",
                   "parent"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--artifacts", default=str(Path(tempfile.gettempdir()) / "kelvara-web-artifacts"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix=f"web-{args.case}-") as tmp:
        rig = WebRig(args, Path(tmp))
        try:
            CASES[args.case](rig)
        except (RigFailure, requests.exceptions.RequestException) as failure:
            rig.stop_all()
            print(f"FAIL: {failure}", file=sys.stderr)
            print(rig.log_of("guard"), file=sys.stderr)
            if (Path(tmp) / "web.log").exists():
                print(rig.log_of("web"), file=sys.stderr)
            sys.exit(1)
        rig.stop_all()
    print(f"{args.case}: ok")


if __name__ == "__main__":
    main()
