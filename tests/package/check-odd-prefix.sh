#!/usr/bin/env bash
# A build for a prefix whose path holds spaces, quotes, a dollar sign and a percent sign, in a
# folder with a space and a percent sign (CMake's own resource step takes no quote or dollar sign
# in the build folder): it configures, builds what the installation needs, installs into that
# prefix, and the installed program counts down the installed store on a virtual display. Every
# generated command, script and setting must carry such a path unchanged. As root, that build's
# Debian package is checked in a scratch root too, with users in turn (STORE_TURN).
# The build stays in WORK_DIR, so that the next run builds only what changed.
# Usage: check-odd-prefix.sh SOURCE_DIR WORK_DIR STORE_TURN [CMAKE_ARGUMENT...]
set -euo pipefail
source_dir=$1
work=$2
turn=$3
shift 3
source "$(dirname "$0")/checks.sh"

build="$work/build odd 50%"
prefix="$work/kelvara odd 'q' \$HOME 50%"
mkdir -p "$work"
log=$work/steps.log
: >"$log"
step() {
  echo "== $*" >>"$log"
  "$@" >>"$log" 2>&1 || fail "$*: $(tail -n 30 "$log")"
}

# Recorder commands: the program must never power this machine off.
step cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DKELVARA_WERROR=ON \
  -DKELVARA_BUILD_TESTS=OFF -DKELVARA_BUILD_BENCH=OFF -DKELVARA_REAL_SYSTEM_COMMANDS=OFF \
  "-DCMAKE_INSTALL_PREFIX=$prefix" "$@"
step cmake --build "$build" -j2 --target Zarvel2 kelvara-guard kelvara-parent kelvara-web kelvara_desktop_entry kelvara_create_store kelvara_set_parent_password
rm -rf "$prefix"
step cmake --install "$build"

load_installation "$build"
[ "$KELVARA_PROGRAM_PATH" = "$prefix/bin/Zarvel2" ] || fail "the program is installed at $KELVARA_PROGRAM_PATH"
check_installed ""
check_fresh_store ""
grep -qF "$build/recorder/poweroff" "$build/generated/BuildSettings.h" ||
  fail "the power-off command is not this build's recorder: $(grep kPowerOffCommand "$build/generated/BuildSettings.h")"
# The read-me's address, percent-encoded where RFC 3986 needs it.
address=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=sys.argv[2]))' \
  "$prefix/share/doc/Kelvara/README.md" "/!\$&'()*+,=:@~")
grep -qF "\"file://$address\"" "$build/generated/BuildSettings.h" ||
  fail "the read-me's address is not file://$address: $(grep kMakerUrl "$build/generated/BuildSettings.h")"

session=$(mktemp -d)
program=
xvfb=
cleanup() {
  for pid in $program $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$session"
}
trap cleanup EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x900x24 3>"$session/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$session/display" ] && break
  sleep 0.1
done
[ -s "$session/display" ] || fail "Xvfb did not start"

store=$KELVARA_DATA_FOLDER/set.sdb
entry=$KELVARA_AUTOSTART_DIR/Zarvel2.desktop
written=$(stat -c %.9Y "$store")
entry_before=$(stat -c '%i %.9Y' "$entry")
mkdir -m 700 "$session/home" "$session/runtime"
env -i PATH=/usr/bin:/bin HOME="$session/home" XDG_RUNTIME_DIR="$session/runtime" \
  DISPLAY=":$(cat "$session/display")" QT_QPA_PLATFORM=xcb "$KELVARA_PROGRAM_PATH" >"$work/program.log" 2>&1 &
program=$!
# The first second's write; the store is read only once the program has ended, so that no reader
# gets in the way of its writes.
for _ in $(seq 300); do
  [ "$(stat -c %.9Y "$store")" != "$written" ] && break
  kill -0 "$program" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
  sleep 0.1
done
[ "$(stat -c %.9Y "$store")" != "$written" ] || fail "the program did not write its store: $(cat "$work/program.log")"
sleep 1.5
kill -0 "$program" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
kill "$program"
wait "$program" 2>/dev/null || true
program=

left=$(store_sql "$store" "select Resttime from SetTable;") || fail "sqlcipher cannot read $store"
[[ $left =~ ^[0-9]{3}:[0-5][0-9]$ ]] && [[ $left < 120:00 ]] || fail "the store holds '$left' after counting"
[ "$(stat -c '%i %.9Y' "$entry")" = "$entry_before" ] ||
  fail "the program rewrote its autostart entry: it did not find itself in $(grep ^Exec= "$entry")"
grep -v 'no notification area' "$work/program.log" | grep '^Kelvara:' && fail "the program reported errors"

status=0
bash "$(dirname "$0")/check-package.sh" "$build" "" "$turn" >>"$log" 2>&1 || status=$?
[ "$status" = 0 ] || [ "$status" = 77 ] || fail "the package: $(tail -n 30 "$log")"
echo "odd prefix ok: $left left in $store"
