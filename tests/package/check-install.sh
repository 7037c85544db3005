#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR whose path holds a space, a quote and a percent sign:
# the program, its icon and menu entry, the data folder every user writes with the shared store
# in it, and the autostart entry; users in turn count down the installed store, and installing
# again keeps it as it is.
# Usage: check-install.sh BUILD_DIR [STORE_TURN]
set -euo pipefail
build=$1
turn=${2:-}
source "$(dirname "$0")/checks.sh"
load_installation "$build"

destdir=$(mktemp -d "${TMPDIR:-/tmp}/kelvara dest 'd' 50%.XXXXXX")
trap 'rm -rf "$destdir"' EXIT
for run in first again; do
  DESTDIR=$destdir cmake --install "$build" >/dev/null || fail "cmake --install ($run)"
  check_installed "$destdir"
  check_fresh_store "$destdir"
done
check_guard_bus_policy "$destdir"
if [ -n "$turn" ] && [ "$(id -u)" -eq 0 ]; then
  check_store_turns "$destdir" "$turn"
  before=$(store_stamp "$destdir")
  DESTDIR=$destdir cmake --install "$build" >/dev/null || fail "cmake --install over a store"
  check_installed "$destdir"
  [ "$(store_stamp "$destdir")" = "$before" ] || fail "installing again touched the store: $before -> $(store_stamp "$destdir")"
else
  echo "store turns skipped: they need root to act as two users"
fi
echo "install ok"
