"""kelvara-web beside a GuardRig's guard: a certificate for 127.0.0.1 made for the test, the daemon
on a free port of the loopback, as an account of its own where the test runs as root (as systemd's
DynamicUser runs it)."""

import os
import socket
import time

import requests

from guard_rig import fail, make_certificate

NOBODY = 65534


class WebPage:
    def __init__(self, rig, web, page):
        """rig: a GuardRig whose bus is up; web: the daemon; page: the page's folder."""
        self.rig = rig
        self.cert, key = make_certificate(rig.tmp, "cert")
        key.chmod(0o644)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.base = f"https://127.0.0.1:{self.port}"
        self.process = rig.start("web", [str(web), "--config", str(rig.tmp / "no-such.conf"), "--address", "127.0.0.1",
                                         "--port", str(self.port), "--cert", str(self.cert), "--key", str(key),
                                         "--page", str(page)],
                                 env=rig.env, user=NOBODY if os.geteuid() == 0 else None)
        deadline = time.monotonic() + 10
        while True:
            try:
                requests.get(self.base + "/", verify=str(self.cert), timeout=2)
                return
            except requests.exceptions.ConnectionError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    fail(f"kelvara-web does not answer: {rig.log_of('web')}")
                time.sleep(0.1)
