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
import http.server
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
import threading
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
from web_floods import Held, Phone, Target, endless_headers, wrong_tokens_from_processes  # noqa: E402
from web_rig import NOBODY, WebPage  # noqa: E402

A_WRONG_TOKEN = "pair$00000000$" + "0" * 64
HEAD_SECONDS = 5  # ConnectionBook::kHeadMs
# The paired phone's answers beside a flood come within a second, where a lock-out took minutes;
# the sanitizers' build is several times slower at everything.
ANSWER_SECONDS = 3.0 if "ASAN_OPTIONS" in os.environ else 1.0
MOST_PER_ADDRESS = 16  # ConnectionBook::kMostPerAddress
STREAMS_PER_PAIRING = 6  # StreamSeats::kPerPairing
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
        self.page = WebPage(self, self.args.web, self.args.page)
        self.cert, self.port, self.base, self.web = self.page.cert, self.page.port, self.page.base, self.page.process

    def restart_web(self):
        self.page.restart()
        self.web = self.page.process

    def ask(self, method, path, token=None, body=None, raw=None, stream=False, headers=None):
        """As the page asks: the token in its header; a change from the page's own origin, in JSON.
        headers: others over these (None drops one)."""
        sent = {}
        if token is not None:
            sent["Authorization"] = f"Bearer {token}"
        if body is not None:
            raw = json.dumps(body)
        if method == "POST":
            sent["Origin"] = self.base
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        return requests.request(method, self.base + path, headers={k: v for k, v in sent.items() if v is not None},
                                data=raw, verify=str(self.cert), timeout=10, stream=stream)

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
    """Who gets in: no token, a wrong one (and its pairing's wait, never the phone's), a revoked one;
    an earlier page's cookie moved once and told to go."""
    rig.start_all()
    for method, path in (("GET", "/api/today"), ("GET", "/api/history"), ("POST", "/api/give"), ("GET", "/api/events"),
                         ("POST", "/api/pause"), ("GET", "/api/nothing")):
        answer = expect(rig.ask(method, path), 401, f"{method} {path} with no token")
        if answer.json() != {"error": "unpaired"}:
            fail(f"{method} {path} with no token said more: {answer.text}")
    # The token in a cookie, as an earlier page kept it, is no token.
    expect(rig.ask("GET", "/api/today", headers={"Cookie": f"kelvara={rig.token}"}), 401, "the token in a cookie")
    # A wrong token: 401, then its pairing waits 1 s, then 2 s, before its next one is looked at; the
    # phone's own token is answered at once beside it, from the same address.
    expect(rig.ask("GET", "/api/today", A_WRONG_TOKEN), 401, "a wrong token")
    expect(rig.ask("GET", "/api/today", rig.token), 200, "the phone's token at once after a wrong one")
    waited = expect(rig.ask("GET", "/api/today", A_WRONG_TOKEN[:-1] + "1"), 429, "its pairing's next token")
    if waited.headers.get("Retry-After") != "1":
        fail(f"the first wait is not a second: {waited.headers}")
    time.sleep(1.1)
    expect(rig.ask("GET", "/api/today", A_WRONG_TOKEN), 401, "its pairing's token after the wait")
    waited = expect(rig.ask("GET", "/api/today", A_WRONG_TOKEN), 429, "its pairing's token after two wrong ones")
    if waited.headers.get("Retry-After") != "2":
        fail(f"the second wait is not two seconds: {waited.headers}")
    # Guesses at the phone's own pairing: wrong, and the phone answered beside them.
    guess = rig.token[:14] + "0" * 64
    expect(rig.ask("GET", "/api/today", guess), 401, "a guess at the phone's pairing")
    expect(rig.ask("GET", "/api/today", rig.token), 200, "the phone beside a guess at its pairing")
    expect(rig.ask("POST", "/api/pair", body={"token": "pair$nothing"}), 401, "a token of no shape")
    # Pairing answers and sets no cookie: the page keeps the token itself.
    paired = expect(rig.ask("POST", "/api/pair", body={"token": rig.token}), 200, "pairing")
    if paired.json() != {"paired": True} or "Set-Cookie" in paired.headers:
        fail(f"pairing said {paired.json()} with {paired.headers}")
    # An earlier page's cookie: the token given back once to the page, and the cookie told to go.
    moved = expect(rig.ask("POST", "/api/pair", body={}, headers={"Cookie": f"kelvara={rig.token}"}), 200,
                   "the cookie's token moved")
    cookie = moved.headers.get("Set-Cookie", "")
    if moved.json() != {"paired": True, "token": rig.token} or not all(
            part in cookie for part in ("kelvara=;", "Max-Age=0", "Secure", "HttpOnly", "SameSite=Strict")):
        fail(f"the cookie's token was not moved and the cookie told to go: {moved.json()} {cookie}")
    if expect(rig.ask("POST", "/api/pair", body={}), 200, "nothing to move").json() != {"paired": False}:
        fail("a pairing with nothing to move paired")
    # A wrong token's 401 says nothing more than no token's.
    wrong = expect(rig.ask("GET", "/api/today", "pair$0000ffff$" + "1" * 64), 401, "another wrong token")
    if wrong.json() != {"error": "unpaired"}:
        fail(f"a wrong token learned more: {wrong.text}")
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
    # Each pairing has its own streams: one more of the phone's ends its oldest; another phone's
    # stream is its own, and the page's calls are answered beside them all.
    other = str(rig.call("Pair", rig.args.initial_password, "tablet"))
    streams = []
    try:
        for number in range(STREAMS_PER_PAIRING):
            streams.append(expect(rig.ask("GET", "/api/events", rig.token, stream=True), 200, f"stream {number + 1}"))
        # One reader each: a reader dropped closes its stream.
        lines = [stream.iter_lines() for stream in streams]
        for each in lines:
            next(each)
        newest = expect(rig.ask("GET", "/api/events", rig.token, stream=True), 200, "a stream beyond the phone's own")
        streams.append(newest)
        if not stream_ended(lines[0]) or stream_ended(lines[1], wait=1.5):
            fail("the phone's one more stream did not end its oldest alone")
        streams.append(expect(rig.ask("GET", "/api/events", other, stream=True), 200, "the tablet's stream"))
        expect(rig.ask("GET", "/api/today", rig.token), 200, "the page's call beside every stream")
    finally:
        for stream in streams:
            stream.close()
    tls(rig)


def stream_ended(lines, wait=3.0):
    """Whether the server ended an event stream (lines: its reader) within wait seconds: its
    comments keep a live one talking every second."""
    deadline = time.monotonic() + wait
    try:
        for _ in lines:
            if time.monotonic() > deadline:
                return False
    except (requests.exceptions.ConnectionError, socket.timeout, TimeoutError):
        return False
    return True


def tls(rig):
    """TLS 1.3, or 1.2 with AEAD suites alone: no CBC, no SHA-1, no TLS 1.1."""
    cases = [
        # (lowest and highest version, TLS 1.2 suites or None, whether the handshake is taken)
        (ssl.TLSVersion.TLSv1_3, ssl.TLSVersion.TLSv1_3, None, True),
        (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES128-GCM-SHA256", True),
        (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES256-GCM-SHA384", True),
        (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-CHACHA20-POLY1305", True),
        (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES128-SHA", False),
        (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES256-SHA", False),
        (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES128-SHA256", False),
        (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES256-SHA384", False),
        (ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1, "ALL:@SECLEVEL=0", False),
    ]
    for lowest, highest, suites, taken in cases:
        context = ssl.create_default_context(cafile=str(rig.cert))
        context.minimum_version, context.maximum_version = lowest, highest
        if suites:
            context.set_ciphers(suites)
        try:
            with context.wrap_socket(socket.create_connection(("127.0.0.1", rig.port), timeout=10),
                                     server_hostname="127.0.0.1") as tls_socket:
                made = tls_socket.version(), tls_socket.cipher()[0]
        except (ssl.SSLError, ConnectionError):
            made = None
        if bool(made) != taken:
            fail(f"TLS {lowest.name}-{highest.name} {suites}: {'made ' + str(made) if made else 'refused'}")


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
    # Signed at a rate: each machine a burst and two a second (the loopback's addresses are one
    # machine), beyond it 429 with when to ask again; the phone's calls answered beside it.
    answers = [rig.ask("GET", f"/api/identity?nonce={'B' * 43}") for _ in range(15)]
    statuses = sorted({answer.status_code for answer in answers})
    waited = [answer for answer in answers if answer.status_code == 429]
    if statuses != [200, 429] or not all(answer.headers.get("Retry-After") == "1" for answer in waited):
        fail(f"fifteen proofs at once gave {[answer.status_code for answer in answers]}")
    expect(rig.ask("GET", "/api/today", rig.token), 200, "the token beside the identity's wait")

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


def answered_beside(rig, what, flood):
    """flood run with the paired phone asking beside it every 0.1 s, each time on a new connection:
    every answer 200, each within ANSWER_SECONDS. What flood returns."""
    phone = Phone(Target(rig.port, rig.cert), rig.token, interval=0.1)
    phone.start()
    try:
        said = flood()
        # A flood soon over is beside a few of the phone's answers all the same.
        while len(phone.answers) < 3 and phone.is_alive():
            time.sleep(0.05)
    finally:
        phone.stop()
    late = [round(took, 2) for took, status in phone.answers if status == 200 and took > ANSWER_SECONDS]
    if phone.refused() or late or len(phone.answers) < 3:
        fail(f"{what}: the phone was refused {phone.refused()[:5]} or late {late[:5]}, of {len(phone.answers)}")
    print(f"{what}: the phone's {len(phone.answers)} answers all 200, the slowest in {phone.worst():.3f} s")
    return said


def floods(rig):
    """What any account on the machine can do over the loopback, each beside the paired phone,
    which is answered within a second throughout and given no time: wrong tokens from thousands of
    loopback addresses (guesses at the phone's own pairing among them), again after a restart;
    slow TLS connections that never finish their head, idle connections from one address at once;
    a head of endless lines."""
    rig.start_all()
    rig.today()
    given = rig.call("Overview")["extraSeconds"]
    pairing = rig.token.split("$")[1]
    statuses = answered_beside(rig, "4200 wrong tokens from as many addresses", lambda: wrong_tokens_from_processes(
        rig.port, rig.cert, 4200, pairing))
    if set(statuses) - {401, 429}:
        fail(f"4200 wrong tokens were answered {statuses}")
    # Restarted, the page still knows the phone's token from its state folder: the shared rate of
    # strangers, spent, does not hold it up.
    rig.restart_web()
    statuses = answered_beside(rig, "wrong tokens after a restart", lambda: wrong_tokens_from_processes(
        rig.port, rig.cert, 600, pairing))
    if statuses.get(429, 0) == 0 or set(statuses) - {401, 429}:
        fail(f"after a restart, 600 wrong tokens were answered {statuses}")

    target = Target(rig.port, rig.cert)

    def held():
        slow = Held(target, 100, tls=True, spread=True, interval=1.0)
        idle = Held(target, 100, tls=False, spread=False, interval=1.0)
        slow.start()
        idle.start()
        time.sleep(HEAD_SECONDS + 2.5)
        return slow.stop(), idle.stop()
    slow, idle = answered_beside(rig, "100 slow TLS connections and 100 idle ones", held)
    if slow.opened != 100 or len(slow.kept) != 100 or max(slow.kept) > HEAD_SECONDS + 2:
        fail(f"slow TLS connections: {slow.opened} opened, {len(slow.kept)} let go, at most after "
             f"{max(slow.kept, default=0):.1f} s")
    long_kept = [kept for kept in idle.kept if kept > 1]
    if len(idle.kept) != 100 or len(long_kept) > MOST_PER_ADDRESS or max(idle.kept) > HEAD_SECONDS + 2:
        fail(f"idle connections from one address: {len(idle.kept)} of 100 let go, {len(long_kept)} kept a while, "
             f"at most {max(idle.kept, default=0):.1f} s")

    sent, answer, ended, _ = answered_beside(rig, "endless header lines", lambda: endless_headers(target))
    if not answer.startswith(b"HTTP/1.1 431") or not ended or sent >= 4 << 20:
        fail(f"endless header lines: {sent} bytes taken, answered {answer[:40]!r}, ended: {ended}")
    if rig.call("Overview")["extraSeconds"] != given:
        fail("time was given in a flood")


def origins(rig):
    """A change only from the page's own origin (scheme, host and port), in JSON, with the token in
    its header: another site's, a sandboxed frame's (null), another port's, a form's or a simple
    request's text, and the token in an earlier page's cookie alone, each refused and no time
    given; the page's own then gives it."""
    rig.start_all()
    given = rig.call("Overview")["extraSeconds"]
    other_port = f"https://127.0.0.1:{rig.port + 1}"
    cases = [
        # (what, headers over the page's own, status)
        ("another site", {"Origin": "https://evil.example", "Sec-Fetch-Site": "cross-site"}, 403),
        ("a sandboxed frame", {"Origin": "null", "Sec-Fetch-Site": "cross-site"}, 403),
        ("another port of the host", {"Origin": other_port, "Sec-Fetch-Site": "same-site"}, 403),
        ("another port, its site unsaid", {"Origin": other_port}, 403),
        ("no origin", {"Origin": None}, 403),
        ("the page's origin, another site said", {"Sec-Fetch-Site": "same-site"}, 403),
        ("a simple request's text", {"Content-Type": "text/plain"}, 415),
        ("a form", {"Content-Type": "application/x-www-form-urlencoded"}, 415),
    ]
    for what, headers, status in cases:
        expect(rig.ask("POST", "/api/give", rig.token, body={"minutes": 7}, headers=headers), status, what)
    # What a no-cors fetch from another port sent with the cookie of before: no token, and refused.
    expect(rig.ask("POST", "/api/give", raw='{"minutes": 30}',
                   headers={"Origin": other_port, "Content-Type": "text/plain",
                            "Cookie": f"kelvara={rig.token}"}), 403, "another port's no-cors fetch")
    expect(rig.ask("POST", "/api/give", raw='{"minutes": 30}', headers={"Cookie": f"kelvara={rig.token}"}), 401,
           "the token in a cookie alone")
    if rig.call("Overview")["extraSeconds"] != given:
        fail(f"a refused change gave time: {rig.call('Overview')['extraSeconds'] - given} s")
    expect(rig.ask("POST", "/api/give", rig.token, body={"minutes": 7}), 200, "the page's own")
    if rig.call("Overview")["extraSeconds"] != given + 7 * 60:
        fail("the page's own give did not give 7 minutes")


OTHER_PAGE = """<!doctype html><title>another port</title><script>
// Another port of the phone page's host: what its script can reach of the page's token.
(async () => {
  const tried = { token: localStorage.getItem("kelvara-token") };
  try {
    await fetch("BASE/api/give", { method: "POST", mode: "no-cors", credentials: "include",
                                   headers: { "Content-Type": "text/plain" }, body: '{"minutes": 30}' });
    tried.noCors = "sent";
  } catch (error) { tried.noCors = String(error); }
  try {
    const answer = await fetch("BASE/api/today", { credentials: "include" });
    tried.read = answer.status;
  } catch (error) { tried.read = "refused"; }
  window.tried = tried;
})();
</script>"""


def ports(rig):
    """A page on another port of the host, opened by the parent's phone in Chromium
    (tests/web/browser/other_port.js): it is sent no token in any request, reads none, and its
    requests to the page's API give no time; a phone that kept the token in an earlier page's cookie
    has it moved by the page where only the page reads it, and the cookie gone, before it opens the
    other page."""
    here = Path(__file__).resolve().parent / "browser"
    if not (here / "node_modules" / "playwright-core").is_dir() or not Path("/usr/bin/chromium").exists():
        fail("no playwright-core or chromium: run scripts/install-deps.sh")
    rig.start_all()
    given = rig.call("Overview")["extraSeconds"]
    address, token, _ = rig.kelvara_pair("phone")
    _, moved, _ = rig.kelvara_pair("phone of before")
    seen = []
    cert, key = make_certificate(rig.tmp, "other")
    page = OTHER_PAGE.replace("BASE", rig.base).encode()

    class OtherPort(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            seen.append(str(self.headers))
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *_):
            pass

    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), OtherPort)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    other.socket = context.wrap_socket(other.socket, server_side=True)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    settings = rig.tmp / "ports.json"
    settings.write_text(json.dumps({"base": rig.base, "address": address, "token": token, "moved": moved,
                                    "other": f"https://127.0.0.1:{other.server_address[1]}/"}))
    try:
        result = subprocess.run(["node", str(here / "other_port.js"), str(settings)], capture_output=True, text=True,
                                timeout=90, env=dict(os.environ, HOME=str(rig.tmp)))
    finally:
        other.shutdown()
    if result.returncode != 0:
        fail(f"another port in Chromium: {result.stdout}{result.stderr}")
    if len(seen) < 2:
        fail(f"the other port was not opened twice: {seen}")
    for headers in seen:
        if token in headers or moved in headers or "kelvara" in headers:
            fail(f"the other port was sent the token: {headers}")
    if rig.call("Overview")["extraSeconds"] != given:
        fail("the other port's requests gave time")


CASES = {"actions": actions, "browser": browser, "access": access, "limits": limits, "events": events, "switch": switch,
         "identity": identity, "floods": floods, "origins": origins, "ports": ports}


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
