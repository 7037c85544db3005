#!/usr/bin/env bash
# The Debian package in a scratch root, never on this machine: it installs, its maintainer
# scripts make the data folder with the shared store and the autostart entry, users in turn count
# down the store, installing again keeps it, and remove and purge take everything away again.
# Then the parent's password and budget through debconf: preseeded, asked again by
# dpkg-reconfigure (debconf's teletype frontend, answered on standard input), and never kept in
# debconf's database. The installed program is never run.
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
dpkg-deb -f "$deb" Depends | grep -q 'libqrencode4' || fail "no dependency on libqrencode4 (kelvara pair)"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t)
grep -qF "./${KELVARA_AUTOSTART_DIR#/}" <<<"$files" && fail "the autostart entry is a package file; postinst writes it"
grep -qF "./${KELVARA_DATA_FOLDER#/}" <<<"$files" && fail "the data folder is in the package; postinst makes it and the store"
grep -qxF "./${KELVARA_CREATE_STORE#/}" <<<"$files" || fail "the package has no $KELVARA_CREATE_STORE"
grep -qxF "./${KELVARA_SET_PARENT_PASSWORD#/}" <<<"$files" || fail "the package has no $KELVARA_SET_PARENT_PASSWORD"
[[ "$(dpkg-deb -f "$deb" Depends)" == *'debconf (>= 0.5) | debconf-2.0'* ]] || fail "no dependency on debconf"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
for part in config templates; do
  grep -qx "./$part" <<<"$control" || fail "no debconf $part in the package"
done

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# debconf as a root that has it installed: its databases in the root (debconf follows DPKG_ROOT),
# never this machine's. Passwords go to a file of their own, as on Debian.
debconf=$root/var/cache/debconf
mkdir -p "$root/etc" "$debconf"
cat >"$root/etc/debconf.conf" <<'EOF'
Config: configdb
Templates: templatedb

Name: config
Driver: File
Mode: 644
Reject-Type: password
Filename: /var/cache/debconf/config.dat

Name: passwords
Driver: File
Mode: 600
Backup: false
Required: false
Accept-Type: password
Filename: /var/cache/debconf/passwords.dat

Name: configdb
Driver: Stack
Stack: config, passwords

Name: templatedb
Driver: File
Mode: 644
Filename: /var/cache/debconf/templates.dat
EOF
# Scripts run outside the root with DPKG_ROOT set; the scratch root has none of the dependencies.
# Nothing is asked unless a check says so.
pkg() { DEBIAN_FRONTEND=noninteractive dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" \
  >>"$work/dpkg.log" 2>&1 || fail "dpkg $*: $(cat "$work/dpkg.log")"; }
# preseed LINES: debconf-set-selections lines for the root, on standard input as a parent gives them.
preseed() { printf '%s\n' "$@" | DPKG_ROOT=$root debconf-set-selections >>"$work/dpkg.log" 2>&1 || fail "preseeding"; }
# never_kept PASSWORD: nowhere in debconf's database, nor in anything the installation said.
never_kept() {
  grep -rqF -- "$1" "$debconf" && fail "debconf's database still holds the password: $(grep -rlF -- "$1" "$debconf")"
  grep -qF -- "$1" "$work/dpkg.log" && fail "the installation showed the password: $(cat "$work/dpkg.log")"
  return 0
}
status() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' kelvara 2>/dev/null || true; }

pkg --install "$deb"
[ "$(status)" = "install ok installed" ] || fail "status after install: $(status)"
check_installed "$root"
# Nothing asked, nothing preseeded: the build's password and budget, and no ledger before the guard.
check_fresh_store "$root"
[ -e "$root$KELVARA_LEDGER_FOLDER/ledger" ] && fail "a ledger without a chosen password"
check_guard_bus_policy "$root"
check_web_certificate "$root"
check_web_account "$root"
# An older installation's certificate, root's alone: the next one opens it to the parent's account
# and keeps the same certificate, which phones already trust.
web=$root$KELVARA_WEB_SETTINGS_DIR/web
made=$(openssl x509 -in "$web/cert.pem" -noout -fingerprint -sha256)
chmod 0700 "$web" && chmod 0600 "$web/cert.pem" || fail "making the certificate root's alone"
pkg --install "$deb"
check_web_certificate "$root"
[ "$(openssl x509 -in "$web/cert.pem" -noout -fingerprint -sha256)" = "$made" ] ||
  fail "reinstalling made another certificate"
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
# The phone page's system account stays, as Debian leaves a package's system accounts: the root's
# account database is the system's, not the package's.
check_web_account "$root"
left=$(find "$root" \( -path "$root/var/lib/dpkg" -o -path "$debconf" -o -path "$root/etc/debconf.conf" \
  -o -regex "$root/etc/\(passwd\|group\|shadow\|gshadow\|\.pwd\.lock\)-?" \) -prune -o ! -type d -print)
[ -z "$left" ] || fail "left behind: $left"
grep -lF kelvara "$debconf"/*.dat && fail "purge left kelvara's questions in debconf's database"

# The parent's choice, preseeded for a non-interactive installation: the second entry may be left out.
preseed "kelvara kelvara/password password 73519264" "kelvara kelvara/daily-budget string 45"
pkg --install "$deb"
check_parent_choice "$root" 73519264 045:00 045:00
never_kept 73519264
[ "$(ledger_field "$root" Today)" = "$(date +%F)" ] || [ "$(ledger_field "$root" Today)" = "$(date -d '-1 minute' +%F)" ] ||
  fail "a new ledger's day is $(ledger_field "$root" Today)"
token=$(ledger_field "$root" Code)

# Asked again by dpkg-reconfigure: letters, then two entries that differ, then a good one; a budget
# of 0, then one with a letter, then 30, which lowers what is left today.
printf '%s\n' 12ab 12ab 4711 4712 24680 24680 0 45x 30 |
  DPKG_ROOT=$root DEBIAN_FRONTEND=teletype dpkg-reconfigure kelvara >"$work/asked.log" 2>&1 ||
  fail "dpkg-reconfigure: $(cat "$work/asked.log")"
for said in "is not 1 to 8 digits" "The two passwords differ" "is not 1 to 999 minutes"; do
  grep -qF "$said" "$work/asked.log" || fail "dpkg-reconfigure did not say '$said': $(cat "$work/asked.log")"
done
cat "$work/asked.log" >>"$work/dpkg.log"
check_parent_choice "$root" 24680 030:00 030:00
never_kept 24680
[ "$(ledger_field "$root" Code)" != "$token" ] || fail "a new password kept the old token"

# A preseeded entry that will not do is not used, and not kept either.
ledger_before=$(cat "$root$KELVARA_LEDGER_FOLDER/ledger")
for entry in 123456789 12ab; do
  preseed "kelvara kelvara/password password $entry"
  pkg --install "$deb"
  [ "$(cat "$root$KELVARA_LEDGER_FOLDER/ledger")" = "$ledger_before" ] || fail "the preseeded password $entry was used"
  never_kept "$entry"
done
# A password that cannot be written (a link in place of the ledger's folder) fails the
# configuration, and is not kept either; configured again, the package keeps what it had.
mv "$root$KELVARA_LEDGER_FOLDER" "$work/ledger"
ln -s "$work/ledger" "$root$KELVARA_LEDGER_FOLDER"
preseed "kelvara kelvara/password password 97531"
DEBIAN_FRONTEND=noninteractive dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null \
  --install "$deb" >>"$work/dpkg.log" 2>&1 && fail "a password that was not written went unnoticed"
grep -qF "the parent password was not set" "$work/dpkg.log" || fail "the failed password went unsaid: $(cat "$work/dpkg.log")"
never_kept 97531
rm "$root$KELVARA_LEDGER_FOLDER"
mv "$work/ledger" "$root$KELVARA_LEDGER_FOLDER"
pkg --configure kelvara
[ "$(status)" = "install ok installed" ] || fail "status after configuring again: $(status)"
[ "$(cat "$root$KELVARA_LEDGER_FOLDER/ledger")" = "$ledger_before" ] || fail "configuring again changed the ledger"
pkg --purge kelvara
[ -e "$root$KELVARA_LEDGER_FOLDER" ] && fail "purge left the guard's ledger"
grep -lF kelvara "$debconf"/*.dat && fail "purge left kelvara's questions in debconf's database"
echo "package ok: $(basename "$deb")"
