"""How soon the phone page shows the count: kelvara-web beside the real guard on loopback (the rig
of the page's tests), a phone paired with the guard's Pair, and Debian's headless Chromium at a
phone's size opening the pairing address and then the page again, SAMPLES times, each a new
phone (bench/page_bench.js). Prints the median, least and most milliseconds from opening the
address to the count shown, and to the history's chart drawn.

    page_bench.py --web PATH --guard PATH --create-store PATH --bus-config PATH --page DIR
                  --store-password PW --initial-password PW [--samples N]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "web"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
from guard_rig import key_fingerprint  # noqa: E402
from web_test import HISTORY_DAYS, WebRig  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    for option in ("web", "guard", "create-store", "bus-config", "page", "store-password", "initial-password"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--samples", type=int, default=15)
    args = parser.parse_args()
    args.parent = None
    here = Path(__file__).resolve().parent
    with tempfile.TemporaryDirectory(prefix="page-bench-") as tmp:
        rig = WebRig(args, Path(tmp))
        try:
            rig.start_all("900:00", history=HISTORY_DAYS)
            time.sleep(2)  # past the start
            settings = Path(tmp) / "bench.json"
            settings.write_text(json.dumps({
                "address": f"{rig.base}/pair#{rig.token}&fp={key_fingerprint(rig.cert)}", "base": rig.base,
                "samples": args.samples}))
            print(f"the phone page from {args.page}, {os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}")
            result = subprocess.run(["node", str(here / "page_bench.js"), str(settings)], text=True,
                                    env=dict(os.environ, HOME=tmp), timeout=600)
        finally:
            rig.stop_all()
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
