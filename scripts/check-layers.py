#!/usr/bin/env python3
"""Fails on an include that goes against the layer table of docs/ARCHITECTURE.md.

    check-layers.py [SOURCE-ROOT]

Every tracked .h and .cpp outside tests/ and bench/ belongs to the deepest folder of the table
that holds it; its quoted includes may name its own folder or one the table allows, and in a
folder whose system headers are "standard", its angle includes may name the C++ library only, and
the headers listed after it ("standard, `nlohmann/json.hpp`")."""

import re
import subprocess
import sys
from pathlib import Path

STANDARD = set("""algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
climits clocale cmath codecvt compare complex concepts condition_variable cstddef cstdint cstdio cstdlib
cstring ctime cwchar cwctype deque exception filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory mutex new
numeric optional ostream queue random ratio regex set shared_mutex source_location span sstream stack
stdexcept streambuf string string_view system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility variant vector version""".split())


def table(root):
    rows = {}
    text = (root / "docs" / "ARCHITECTURE.md").read_text()
    for line in text.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 4 or not cells[0].startswith("`"):
            continue
        folder = cells[0].strip("`")
        allowed = {item.strip().strip("`") for item in cells[2].split(",") if item.strip()}
        system = [item.strip().strip("`") for item in cells[3].split(",")]
        rows[folder] = (allowed, set(system[1:]) if system[0] == "standard" else None)
    if not rows:
        sys.exit("check-layers: no layer table in docs/ARCHITECTURE.md")
    return rows


def layer_of(path, rows):
    parts = Path(path).parent.parts
    for depth in range(len(parts), 0, -1):
        folder = "/".join(parts[:depth])
        if folder in rows:
            return folder
    return None


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    rows = table(root)
    files = subprocess.run(["git", "-C", str(root), "ls-files", "*.h", "*.cpp"], capture_output=True, text=True,
                           check=True).stdout.split()
    faults = []
    for name in files:
        if name.startswith(("tests/", "bench/")):
            continue
        own = layer_of(name, rows)
        if own is None:
            faults.append(f"{name}: in no folder of the layer table")
            continue
        allowed, extra_headers = rows[own]
        for number, line in enumerate((root / name).read_text(errors="replace").splitlines(), 1):
            quoted = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            angled = re.match(r"\s*#\s*include\s+<([^>]+)>", line)
            if quoted and "/" in quoted.group(1):
                target = layer_of(quoted.group(1), rows)
                if target is not None and target != own and target not in allowed:
                    faults.append(f"{name}:{number}: {own} may not include {quoted.group(1)} ({target})")
            elif (angled and extra_headers is not None and angled.group(1) not in STANDARD
                  and angled.group(1) not in extra_headers):
                faults.append(f"{name}:{number}: {own} includes no system header but the C++ library's: "
                              f"<{angled.group(1)}>")
    for fault in faults:
        print(fault)
    print(f"check-layers: {len(files)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
