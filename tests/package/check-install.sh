#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR: the program, its icon and menu entry, the data folder
# every user writes and the autostart entry; users in turn count down the installed store.
# Usage: check-install.sh BUILD_DIR [STORE_TURN]
set -euo pipefail
build=$1
turn=${2:-}
source "$build/packaging/installation.sh"
source "$(dirname "$0")/checks.sh"

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
for run in first again; do
  DESTDIR=$destdir cmake --install "$build" >/dev/null || fail "cmake --install ($run)"
  check_installed "$destdir"
done
if [ -n "$turn" ] && [ "$(id -u)" -eq 0 ]; then
  check_store_turns "$destdir" "$turn"
  DESTDIR=$destdir cmake --install "$build" >/dev/null || fail "cmake --install over a store"
  [ -f "$destdir$KELVARA_DATA_FOLDER/set.sdb" ] || fail "installing again lost the store"
else
  echo "store turns skipped: they need root to act as two users"
fi
echo "install ok"
