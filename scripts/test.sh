#!/usr/bin/env bash
# Builds everything and runs every test: the development build, then the unit and UI tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer (with the installation checks and the
# guard's cases that reach all of its code: a store made anew, a row put back, a ledger read at a
# restart, the bus's pause and save, logind's signals, a logind that is gone or hangs, a flood of
# guesses, a folder at the journal's name; the preset leaves out the rest, the same code over other
# inputs), then the Windows builds: the 32-bit one compiled only (this machine cannot run 32-bit
# programs), the 64-bit one tested under Wine; last the system test, the release package booted on
# Debian 12 under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The compiler cache keys on paths relative to the tree, so that a fresh clone reuses what an
# earlier clone compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

for preset in dev asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" --no-tests=error
done

for preset in win32 win64; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
ctest --preset win64 --no-tests=error
bash scripts/check-windows-dlls.sh build/win32 build/win64

# The release package booted on Debian 12 under qemu: builds the package and, on a first run, the
# image (cached in /var/cache/kelvara-system-test).
echo "== system"
ctest --preset system --no-tests=error
