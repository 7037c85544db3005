# The machine-wide part of an installation, shared by `cmake --install` and the package's
# maintainer scripts. Paths may carry a root prefix (DESTDIR, DPKG_ROOT). Each function fails at
# its first failing step, with or without set -e.

# Every user who logs on runs the program as themselves and must be able to write the store. The
# folder is world-writable with the sticky bit, like /tmp: a user cannot remove, rename or replace
# another user's files there, and Linux follows no symbolic link planted by another user
# (fs.protected_symlinks).
kelvara_make_data_folder() {
  mkdir -p "$1" &&
    chmod 1777 "$1" &&
    if [ "$(id -u)" -eq 0 ]; then chown root:root "$1"; fi
}

# The guard's ledger, beside the data folder: root's alone. Made here because the guard's unit
# lets it write only where a folder already stands.
kelvara_make_ledger_folder() {
  mkdir -p "$1" &&
    chmod 0700 "$1" &&
    if [ "$(id -u)" -eq 0 ]; then chown root:root "$1"; fi
}

# Installs the autostart entry from a copy of the menu entry (both start the same program),
# through a temporary name that the session ignores.
kelvara_write_autostart() {
  mkdir -p "$2" &&
    cp "$1" "$2/.Zarvel2.desktop.new" &&
    chmod 0644 "$2/.Zarvel2.desktop.new" &&
    mv -f "$2/.Zarvel2.desktop.new" "$2/Zarvel2.desktop"
}

kelvara_remove_autostart() {
  rm -f "$1/Zarvel2.desktop" "$1/.Zarvel2.desktop.new"
}

# kelvara_install_machine CREATE_STORE_TOOL DATA_FOLDER MENU_ENTRY AUTOSTART_FOLDER: the data
# folder, the shared store in it and the autostart entry. The tool makes the store (mode 0666) and
# its kept journal with the program's own code; made by the installation, which runs as root,
# they belong to no user, so nobody who logs on can delete them for a fresh budget. A store with
# content stays as it is.
kelvara_install_machine() {
  kelvara_make_data_folder "$2" &&
    kelvara_make_ledger_folder "$(dirname "$2")/kelvara-guard" &&
    "$1" "$2" &&
    kelvara_write_autostart "$3" "$4"
}

# Only a unit in one of systemd's own folders can be enabled; one under a private prefix cannot.
kelvara_is_unit_folder() {
  case "$1" in
    /lib/systemd/system | /usr/lib/systemd/system | /etc/systemd/system) return 0 ;;
  esac
  return 1
}

# kelvara_enable_guard ROOT UNIT_FOLDER UNIT: the guard starts with the machine. Under a root
# prefix (DESTDIR, DPKG_ROOT) the unit is enabled there with systemctl --root, which reaches no
# running system; on the machine itself it is also (re)started where systemd runs.
kelvara_enable_guard() {
  if ! kelvara_is_unit_folder "$2"; then
    echo "kelvara: $2 is not a systemd unit folder: $3 is not enabled"
    return 0
  fi
  if ! command -v systemctl >/dev/null 2>&1; then
    echo "kelvara: no systemctl: $3 is not enabled"
    return 0
  fi
  if [ -n "$1" ]; then
    systemctl --root="$1" --quiet enable "$3"
  else
    systemctl --quiet enable "$3" &&
      if [ -d /run/systemd/system ]; then systemctl restart "$3"; fi
  fi
}

# kelvara_stop_guard ROOT UNIT_FOLDER UNIT: the running guard stopped, where one runs on this very
# machine; kelvara_enable_guard starts it again.
kelvara_stop_guard() {
  [ -z "$1" ] && kelvara_is_unit_folder "$2" && command -v systemctl >/dev/null 2>&1 &&
    [ -d /run/systemd/system ] || return 0
  if systemctl --quiet is-active "$3"; then systemctl stop "$3"; fi
}

# kelvara_set_parent_password TOOL DATA_FOLDER LEDGER_FOLDER: the parent's password and budget,
# one line each on standard input, into the guard's ledger and the store.
kelvara_set_parent_password() {
  "$1" --data-folder "$2" --ledger-folder "$3"
}

# kelvara_disable_guard ROOT UNIT_FOLDER UNIT: once the guard is gone, nothing starts it.
kelvara_disable_guard() {
  kelvara_is_unit_folder "$2" && command -v systemctl >/dev/null 2>&1 || return 0
  if [ -n "$1" ]; then
    systemctl --root="$1" --quiet disable "$3" || true
  else
    if [ -d /run/systemd/system ]; then systemctl stop "$3" || true; fi
    systemctl --quiet disable "$3" || true
  fi
}

# kelvara_make_web_certificate SETTINGS_FOLDER: the phone page's settings and its self-signed
# certificate for this machine, made once; the key is root's alone (the page's unit hands it to
# its own account as a credential), the certificate anyone's to read: `kelvara pair`, run by the
# parent's account, puts its fingerprint in the phone's QR code. An older installation's folder,
# root's alone, is opened to the certificate. Without openssl the page has no certificate and
# says so.
kelvara_make_web_certificate() {
  mkdir -p "$1" || return 1
  if [ ! -e "$1/web.conf" ]; then
    printf '# The phone page (kelvara-web.service): the port it listens on, above 1024.\nPort=8443\n' \
      >"$1/web.conf.new" && chmod 0644 "$1/web.conf.new" && mv -f "$1/web.conf.new" "$1/web.conf" || return 1
  fi
  if [ -s "$1/web/cert.pem" ] && [ -s "$1/web/key.pem" ]; then
    chmod 0600 "$1/web/key.pem" && chmod 0755 "$1/web" && chmod 0644 "$1/web/cert.pem"
    return
  fi
  if ! command -v openssl >/dev/null 2>&1; then
    echo "kelvara: no openssl: the phone page has no certificate"
    return 0
  fi
  mkdir -p "$1/web" && chmod 0755 "$1/web" || return 1
  (
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 3650 -nodes \
      -subj "/CN=$(uname -n)" -keyout "$1/web/key.pem.new" -out "$1/web/cert.pem.new" >/dev/null 2>&1
  ) && chmod 0644 "$1/web/cert.pem.new" &&
    mv -f "$1/web/key.pem.new" "$1/web/key.pem" && mv -f "$1/web/cert.pem.new" "$1/web/cert.pem"
}

# kelvara_make_web_account ROOT SYSUSERS_FILE: the phone page's own system account, from its
# sysusers.d entry, in the root's account database. Without systemd-sysusers, systemd makes it at
# the next boot.
kelvara_make_web_account() {
  [ -f "$1$2" ] || return 0
  command -v systemd-sysusers >/dev/null 2>&1 || return 0
  systemd-sysusers --root="${1:-/}" "$1$2"
}

# kelvara_remove_web_settings SETTINGS_FOLDER: the page's settings and certificate, at purge.
kelvara_remove_web_settings() {
  rm -rf "$1/web" "$1/web.conf" "$1/web.conf.new"
  rmdir "$1" 2>/dev/null || true
}
