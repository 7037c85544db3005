#!/usr/bin/env bash
# Builds the development build and prints the benchmark figures: the store's once-a-second write
# (CPU and disk syncs per tick, memory), the wait for a parent password check, and the program
# beside a minimal Qt program, the guard, the phone page with fifty pages open, and the parent's
# give while another account floods the guard. The store is measured in $TMPDIR (default /tmp);
# point it at another file system to measure that one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset dev >/dev/null
cmake --build --preset dev --target bench
# The program beside a minimal Qt label program on one virtual display, shown and hidden, then the
# store write paced at one per second beside the literal design: about five minutes.
cmake --build --preset dev --target bench-side-by-side
# The guard, idle and with five counted sessions: about two minutes.
cmake --build --preset dev --target bench-guard
# The phone page's daemon with fifty pages open on loopback, beside the guard: about three minutes.
cmake --build --preset dev --target bench-web
# The parent's give while another account floods each of the guard's methods (as root): about ten
# minutes.
cmake --build --preset dev --target bench-flood
