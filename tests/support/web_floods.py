"""What any account on the machine can throw at kelvara-web over the loopback (any account may bind
127.x.y.z), and the paired phone's answers meanwhile. Used by the page's tests and by bench-web."""

import multiprocessing
import secrets
import select
import socket
import ssl
import threading
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

A_WRONG_TOKEN = "pair$00000000$" + "0" * 64


def loopback_address(number):
    """The number-th of the loopback's own addresses, none of them 127.0.0.1."""
    return f"127.{1 + number // 62500 % 254}.{number // 250 % 250 + 1}.{number % 250 + 2}"


def request_text(port, path="/api/today", token=None, extra=""):
    head = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    if token is not None:
        head += f"Authorization: Bearer {token}\r\n"
    return (head + extra + "Connection: close\r\n\r\n").encode()


def status_of(answer):
    try:
        return int(answer.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return None


class Target:
    """Where the page listens and the certificate to trust. resume: each new connection resumes the
    TLS session of an earlier one, as a flood that saves itself the handshake's work would."""

    def __init__(self, port, cert, resume=False):
        self.port = port
        self.context = ssl.create_default_context(cafile=str(cert))
        self.resume = resume
        self.session = None

    def connect(self, source=None, timeout=10):
        plain = socket.create_connection(("127.0.0.1", self.port), timeout=timeout,
                                         source_address=(source, 0) if source else None)
        try:
            return self.context.wrap_socket(plain, server_hostname="127.0.0.1",
                                            session=self.session if self.resume else None)
        except BaseException:
            plain.close()
            raise

    def ask(self, data, source=None, timeout=10):
        """One request on a connection of its own: the answer's status, None for none."""
        try:
            with self.connect(source, timeout) as tls:
                tls.sendall(data)
                answer = b""
                while b"\r\n" not in answer:
                    got = tls.recv(4096)
                    if not got:
                        break
                    answer += got
                if self.resume and tls.session is not None:
                    self.session = tls.session
                return status_of(answer)
        except (OSError, ssl.SSLError):
            return None


class Phone(threading.Thread):
    """The paired phone asking for the day every interval, each time on a new connection (the
    worst case: no connection of its own kept), its answer times kept."""

    def __init__(self, target, token, interval=0.2, path="/api/today"):
        super().__init__(daemon=True)
        self.target, self.token, self.interval, self.path = target, token, interval, path
        self.answers = []  # (seconds it took, status)
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            began = time.monotonic()
            status = self.target.ask(request_text(self.target.port, self.path, self.token), timeout=30)
            self.answers.append((time.monotonic() - began, status))
            self.halt.wait(max(0.0, self.interval - (time.monotonic() - began)))

    def stop(self):
        self.halt.set()
        self.join()
        return self

    def worst(self):
        return max((took for took, _ in self.answers), default=float("nan"))

    def refused(self):
        """The answers that were not 200."""
        return [(round(took, 2), status) for took, status in self.answers if status != 200]


def wrong_token(number, pairing):
    """A wrong token of three kinds in turn: a guess at the paired phone's own pairing, one of a
    pairing nobody has, and always the same one."""
    kind = number % 3
    if kind == 0:
        return f"pair${pairing}${secrets.token_hex(32)}"
    if kind == 1:
        return f"pair${secrets.token_hex(4)}${secrets.token_hex(32)}"
    return A_WRONG_TOKEN


def wrong_tokens(target, count, pairing, threads=32, first=0):
    """count requests with a wrong token (wrong_token), each from a loopback address of its own: the
    count of each status."""
    statuses = {}
    lock = threading.Lock()

    def one(number):
        status = target.ask(request_text(target.port, token=wrong_token(number, pairing)),
                            loopback_address(first + number))
        with lock:
            statuses[status] = statuses.get(status, 0) + 1

    with ThreadPoolExecutor(threads) as pool:
        list(pool.map(one, range(count)))
    return statuses


def _wrong_tokens_part(port, cert, count, pairing, first):
    return wrong_tokens(Target(port, cert, resume=True), count, pairing, first=first)


def wrong_tokens_from_processes(port, cert, count, pairing, processes=4):
    """wrong_tokens shared out between processes of their own, so that the paired phone's asking in
    this one is not held up by theirs: the count of each status."""
    share = count // processes
    with ProcessPoolExecutor(processes, mp_context=multiprocessing.get_context("spawn")) as pool:
        parts = [pool.submit(_wrong_tokens_part, port, str(cert), share, pairing, number * share)
                 for number in range(processes)]
        statuses = {}
        for part in parts:
            for status, times in part.result().items():
                statuses[status] = statuses.get(status, 0) + times
    return statuses


class Held(threading.Thread):
    """Connections that never finish a request: TLS ones sending a header line every interval
    (tls=True), or plain TCP ones sending nothing. Each from its own loopback address (spread) or
    all from one. Counts how many the server let go, and how long each was kept."""

    def __init__(self, target, count, tls=True, spread=True, interval=2.0, first=100_000):
        super().__init__(daemon=True)
        self.target, self.count, self.tls, self.spread, self.interval = target, count, tls, spread, interval
        self.first = first
        self.opened = 0
        self.kept = []  # seconds each was kept before the server ended it
        self.halt = threading.Event()
        self.lock = threading.Lock()

    def hold(self, number):
        source = loopback_address(self.first + number) if self.spread else "127.0.0.2"
        began = time.monotonic()
        try:
            if self.tls:
                connection = self.target.connect(source, timeout=30)
            else:
                connection = socket.create_connection(("127.0.0.1", self.target.port), timeout=30,
                                                      source_address=(source, 0))
        except (OSError, ssl.SSLError):
            with self.lock:
                self.kept.append(time.monotonic() - began)
            return
        with self.lock:
            self.opened += 1
        try:
            if self.tls:
                connection.sendall(f"GET /api/today HTTP/1.1\r\nHost: 127.0.0.1:{self.target.port}\r\n".encode())
            line = 0
            connection.settimeout(self.interval)
            while not self.halt.is_set():
                try:
                    if not connection.recv(4096):
                        break
                except (socket.timeout, TimeoutError):
                    pass
                if self.tls:
                    line += 1
                    connection.sendall(f"X-Slow-{line}: {line}\r\n".encode())
            else:
                return
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()
        with self.lock:
            self.kept.append(time.monotonic() - began)

    def run(self):
        threads = [threading.Thread(target=self.hold, args=(number,), daemon=True) for number in range(self.count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    def stop(self):
        self.halt.set()
        self.join(timeout=self.interval + 35)
        return self


def rss_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def endless_headers(target, most=4 << 20, pid=None):
    """One connection sending header lines without end, as fast as the server takes them, until the
    server answers or most bytes went: the bytes sent, the server's answer, whether the server ended
    the connection, and the most RSS seen of pid (None without one)."""
    sent, answer, ended = 0, b"", False
    highest = rss_mb(pid) if pid else None
    line = (b"X-Endless: " + b"x" * 90 + b"\r\n") * 40
    try:
        with target.connect() as tls:
            tls.sendall(b"GET /api/today HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            tls.setblocking(False)
            while sent < most and not answer:
                try:
                    answer += tls.recv(4096)
                except (ssl.SSLWantReadError, BlockingIOError):
                    pass
                select.select([], [tls], [], 1)
                try:
                    sent += tls.send(line)
                except (ssl.SSLWantWriteError, BlockingIOError):
                    pass
                except OSError:
                    # Let go: what the server said before is still there to read.
                    break
                if pid and sent % (1 << 20) < len(line):
                    highest = max(highest, rss_mb(pid))
            tls.settimeout(5)
            while True:
                try:
                    got = tls.recv(4096)
                except (ssl.SSLWantReadError, BlockingIOError):
                    continue
                if not got:
                    ended = True
                    break
                answer += got
    except (ConnectionError, ssl.SSLError):
        ended = True
    except TimeoutError:
        ended = False
    return sent, answer, ended, (max(highest, rss_mb(pid)) if pid else None)
