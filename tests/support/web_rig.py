"""kelvara-web beside a GuardRig's guard: a certificate for 127.0.0.1 made for the test, the daemon
on a free port of the loopback, as an account of its own where the test runs as root (as systemd's
DynamicUser runs it), with a state folder of its own that outlives a restart."""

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
        self.state = rig.tmp / "web-state"
        self.state.mkdir(mode=0o700, exist_ok=True)
        user = NOBODY if os.geteuid() == 0 else None
        if user is not None:
            os.chown(self.state, user, user)
        self.argv = [str(web), "--config", str(rig.tmp / "no-such.conf"), "--address", "127.0.0.1", "--port",
                     str(self.port), "--cert", str(self.cert), "--key", str(key), "--page", str(page), "--state",
                     str(self.state)]
        self.user = user
        self.start()

    def start(self):
        """The daemon started, and answering."""
        rig = self.rig
        self.process = rig.start("web", self.argv, env=rig.env, user=self.user)
        deadline = time.monotonic() + 10
        while True:
            try:
                requests.get(self.base + "/", verify=str(self.cert), timeout=2)
                return
            except requests.exceptions.ConnectionError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    fail(f"kelvara-web does not answer: {rig.log_of('web')}")
                time.sleep(0.1)

    def restart(self):
        """Stopped as systemd stops it, and started again over the same state folder."""
        self.process.terminate()
        self.process.wait(timeout=10)
        self.start()
