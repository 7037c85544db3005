#!/usr/bin/env bash
# The Debian package in a scratch root, never on this machine: it installs, its maintainer
# scripts make the data folder with the shared store and the autostart entry, users in turn count
# down the store, installing again keeps it, and remove and purge take everything away again.
# The installed program is never run.
# Usage: check-package.sh BUILD_DIR [DEB] [STORE_TURN]; without DEB it is built into a temporary
# folder with cpack.
set -euo pipefail
build=$1
deb=${2:-}
turn=${3:-}
source "$(dirname "$0")/checks.sh"
load_installation "$build"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: dpkg needs root, even for a scratch root"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvara root 'r' 50%.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$deb" ]; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
  deb=$(ls "$work"/out/kelvara_*.deb)
fi
[ "$(dpkg-deb -f "$deb" Package)" = kelvara ] || fail "package name $(dpkg-deb -f "$deb" Package)"
dpkg-deb -f "$deb" Depends | grep -q 'libsqlcipher0' || fail "no shared-library dependencies computed"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t)
grep -qF "./${KELVARA_AUTOSTART_DIR#/}" <<<"$files" && fail "the autostart entry is a package file; postinst writes it"
grep -qF "./${KELVARA_DATA_FOLDER#/}" <<<"$files" && fail "the data folder is in the package; postinst makes it and the store"
grep -qxF "./${KELVARA_CREATE_STORE#/}" <<<"$files" || fail "the package has no $KELVARA_CREATE_STORE"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# Scripts run outside the root with DPKG_ROOT set; the scratch root has none of the dependencies.
pkg() { dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1 ||
  fail "dpkg $*: $(cat "$work/dpkg.log")"; }
status() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' kelvara 2>/dev/null || true; }

pkg --install "$deb"
[ "$(status)" = "install ok installed" ] || fail "status after install: $(status)"
check_installed "$root"
check_fresh_store "$root"
check_guard_bus_policy "$root"
if [ -n "$turn" ]; then
  check_store_turns "$root" "$turn"
  before=$(store_stamp "$root")
  pkg --install "$deb"
  check_installed "$root"
  [ "$(store_stamp "$root")" = "$before" ] || fail "reinstalling touched the store: $before -> $(store_stamp "$root")"
else
  echo "store turns skipped: no store-turn program given"
fi

pkg --remove kelvara
[ -e "$root$KELVARA_AUTOSTART_DIR/Zarvel2.desktop" ] && fail "remove left the autostart entry"
[ -e "$root$KELVARA_PROGRAM_PATH" ] && fail "remove left the program"
[ -d "$root$KELVARA_DATA_FOLDER" ] || fail "remove took the data folder; only purge may"
pkg --purge kelvara
[ -z "$(status)" ] || [ "$(status)" = "unknown ok not-installed" ] || fail "status after purge: $(status)"
[ -e "$root$KELVARA_DATA_FOLDER" ] && fail "purge left the data folder"
left=$(find "$root" -path "$root/var/lib/dpkg" -prune -o ! -type d -print)
[ -z "$left" ] || fail "left behind: $left"
echo "package ok: $(basename "$deb")"
