#!/usr/bin/env bash
# Builds the development build and prints the benchmark figures: the store's once-a-second write
# (CPU and disk syncs per tick, memory) and the wait for a parent password check. The store is
# measured in $TMPDIR (default /tmp); point it at another file system to measure that one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset dev >/dev/null
cmake --build --preset dev --target bench
