"""What `kelvara pair` prints, read as a phone reads it: the QR code drawn in half blocks, scanned
as a picture with zbarimg (zbar-tools), and the address printed as text below it."""

import re
import shutil
import subprocess
from pathlib import Path

HALF_BLOCKS = {" ": (0, 0), "\u2580": (1, 0), "\u2584": (0, 1), "\u2588": (1, 1)}
# The token in the address's fragment; whatever else the fragment holds follows it.
TOKEN = r"pair\$[0-9a-f]{8}\$[0-9a-f]{64}"


class ScanError(AssertionError):
    pass


def drawing_of(lines):
    """The lines of the printed text that are the code's drawing."""
    return [line for line in lines if line and set(line) <= set(HALF_BLOCKS) and set(line) != {" "}]


def scanned(folder: Path, drawing):
    """What zbarimg reads from the half blocks printed, as a black-on-white picture."""
    rows = []
    for line in drawing:
        pairs = [HALF_BLOCKS[c] for c in line]
        rows += [[top for top, _ in pairs], [bottom for _, bottom in pairs]]
    scale = 4
    picture = Path(folder) / "code.pbm"
    with open(picture, "w") as out:
        out.write(f"P1\n{len(rows[0]) * scale} {len(rows) * scale}\n")
        for row in rows:
            line = " ".join(str(dark) for dark in row for _ in range(scale))
            out.write((line + "\n") * scale)
    zbarimg = shutil.which("zbarimg")
    if zbarimg is None:
        raise ScanError("no zbarimg (zbar-tools): run scripts/install-deps.sh")
    return subprocess.run([zbarimg, "--raw", "-q", str(picture)], capture_output=True, text=True,
                          timeout=30).stdout.strip()


def address_lines(lines, host_pattern):
    """The indexes of the printed lines that are a pairing address of a host like host_pattern."""
    pattern = rf"https://(?:{host_pattern}):\d+/pair#{TOKEN}(?:&\S*)?"
    return [number for number, line in enumerate(lines) if re.fullmatch(pattern, line)]


def token_of(address):
    return re.search(rf"#({TOKEN})", address).group(1)
