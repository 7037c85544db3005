# Sourced by the installation checks: what every kind of installation must have done.
# load_installation BUILD_DIR comes first: the installed paths and the build's passwords.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mode_of() { stat -c '%a %U' "$1"; }

# load_installation BUILD_DIR: the paths that build installs to (KELVARA_PROGRAM_PATH, ...) and
# its store and initial passwords, from its cache.
load_installation() {
  source "$1/packaging/installation.sh"
  KELVARA_STORE_PASSWORD=$(sed -n 's/^KELVARA_STORE_PASSWORD:[A-Z]*=//p' "$1/CMakeCache.txt")
  KELVARA_INITIAL_PASSWORD=$(sed -n 's/^KELVARA_INITIAL_PASSWORD:[A-Z]*=//p' "$1/CMakeCache.txt")
  [ -n "$KELVARA_STORE_PASSWORD" ] && [ -n "$KELVARA_INITIAL_PASSWORD" ] ||
    fail "no store or initial password in $1/CMakeCache.txt"
}

# exec_argument PATH: PATH as the first argument of a desktop entry's Exec: in double quotes with
# \ " ` $ escaped and % doubled, then the entry's escape of the backslash.
exec_argument() {
  local quoted=$1
  quoted=${quoted//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  quoted=${quoted//\`/\\\`}
  quoted=${quoted//\$/\\\$}
  quoted=${quoted//%/%%}
  quoted="\"$quoted\""
  printf '%s' "${quoted//\\/\\\\}"
}

# store_sql STORE SQL: the rows of SQL ("|" between fields), keyed with the store password as a
# parent opens the store with the sqlcipher command; the key goes through standard input.
store_sql() {
  printf "PRAGMA key='%s';\n%s\n" "${KELVARA_STORE_PASSWORD//\'/\'\'}" "$2" | sqlcipher -batch -bail "$1"
}

# store_stamp ROOT: everything that changes when the store or its journal is touched.
store_stamp() {
  local store=$1$KELVARA_DATA_FOLDER/set.sdb
  sha256sum <"$store"
  stat -c '%n %i %a %U %s %.9Y' "$store" "$store-journal"
}

# check_store_files ROOT: the store and its empty journal, regular files of the installing user
# that every user may write.
check_store_files() {
  local store=$1$KELVARA_DATA_FOLDER/set.sdb
  for file in "$store" "$store-journal"; do
    [ -f "$file" ] && [ ! -L "$file" ] || fail "no file $file"
    [ "$(mode_of "$file")" = "666 $(id -un)" ] || fail "$file: $(mode_of "$file"), not 666 $(id -un)"
  done
  [ -s "$store" ] || fail "the store $store is empty"
  return 0
}

# check_fresh_store ROOT: a new store as the program makes it, opened with the sqlcipher command:
# one row, today, the full budget, and the hash of the initial password.
check_fresh_store() {
  local store=$1$KELVARA_DATA_FOLDER/set.sdb rows today settime resttime code
  check_store_files "$1"
  rows=$(store_sql "$store" "select Today, Settime, Resttime, Code from SetTable;") ||
    fail "sqlcipher cannot read $store with the store password"
  [ "$(printf '%s\n' "$rows" | wc -l)" = 1 ] || fail "the new store holds these rows: $rows"
  IFS='|' read -r today settime resttime code <<<"$rows"
  [ "$settime $resttime" = "120:00 120:00" ] || fail "the new store has '$settime $resttime', not the full budget"
  # Made at most a moment ago: today, or yesterday just after midnight.
  [ "$today" = "$(date +%F)" ] || [ "$today" = "$(date -d '-1 minute' +%F)" ] || fail "the new store's day is $today"
  is_hash_of "$code" "$KELVARA_INITIAL_PASSWORD" || fail "the new store's code is no hash of the initial password: $code"
}

# is_hash_of HASH PASSWORD: HASH is the program's PBKDF2 hash of PASSWORD, checked apart from its code.
is_hash_of() {
  python3 -c '
import hashlib, hmac, sys
scheme, iterations, salt, key = sys.argv[1].split("$")
derived = hashlib.pbkdf2_hmac("sha256", sys.argv[2].encode(), bytes.fromhex(salt), int(iterations))
sys.exit(not (scheme == "pbkdf2-sha256" and hmac.compare_digest(derived.hex(), key)))' "$1" "$2"
}

# ledger_field ROOT NAME: one line's value in the guard's ledger.
ledger_field() {
  sed -n "s/^$2=//p" "$1$KELVARA_LEDGER_FOLDER/ledger"
}

# check_parent_choice ROOT PASSWORD SETTIME RESTTIME: the guard's ledger holds the password's hash
# and a token, root's alone; the store holds the same token, never a hash, and the same day.
check_parent_choice() {
  local ledger=$1$KELVARA_LEDGER_FOLDER/ledger code rows
  [ -f "$ledger" ] || fail "no ledger $KELVARA_LEDGER_FOLDER/ledger"
  [ "$(mode_of "$ledger")" = "600 root" ] && [ "$(mode_of "$(dirname "$ledger")")" = "700 root" ] ||
    fail "the ledger is not root's alone: $(mode_of "$ledger"), folder $(mode_of "$(dirname "$ledger")")"
  is_hash_of "$(ledger_field "$1" Verifier)" "$2" || fail "the ledger's Verifier is no hash of the chosen password"
  code=$(ledger_field "$1" Code)
  [[ "$code" =~ ^guard\$[0-9a-f]{32}$ ]] || fail "the ledger's Code is no token: $code"
  [ "$(ledger_field "$1" Settime) $(ledger_field "$1" Resttime)" = "$3 $4" ] ||
    fail "the ledger has '$(ledger_field "$1" Settime) $(ledger_field "$1" Resttime)', not '$3 $4'"
  rows=$(store_sql "$1$KELVARA_DATA_FOLDER/set.sdb" "select Today, Code, Settime, Resttime from SetTable;") ||
    fail "sqlcipher cannot read the store"
  [ "$rows" = "$(ledger_field "$1" Today)|$code|$3|$4" ] || fail "the store holds '$rows', the ledger '$(cat "$ledger")'"
}

# check_guard_unit ROOT: the guard and its unit, whose command line systemd reads as the guard's
# path (double quotes, \\ and \" escapes, %% and $$ for % and $).
check_guard_unit() {
  local root=$1 unit=$1$KELVARA_GUARD_UNIT_DIR/$KELVARA_GUARD_UNIT exec_start
  [ -x "$root$KELVARA_GUARD_PATH" ] || fail "no guard at $KELVARA_GUARD_PATH"
  # The parent's command beside the program, on every user's PATH.
  [ -x "$root$(dirname "$KELVARA_PROGRAM_PATH")/kelvara" ] || fail "no parent's command kelvara beside $KELVARA_PROGRAM_PATH"
  [ -f "$unit" ] || fail "no unit $KELVARA_GUARD_UNIT_DIR/$KELVARA_GUARD_UNIT"
  grep -qx 'Restart=always' "$unit" || fail "the guard's unit does not restart it: $(cat "$unit")"
  exec_start=$(python3 -c '
import re, sys
line = next(l for l in open(sys.argv[1]) if l.startswith("ExecStart="))[len("ExecStart="):].rstrip("\n")
match = re.fullmatch(r"\"((?:[^\"\\]|\\.)*)\"", line)
word = re.sub(r"\\(.)", r"\1", match.group(1)) if match else ""
print(word.replace("%%", "%").replace("$$", "$"))' "$unit") || fail "the guard's unit has no ExecStart that systemd reads"
  [ "$exec_start" = "$KELVARA_GUARD_PATH" ] || fail "the guard's unit starts '$exec_start', not $KELVARA_GUARD_PATH"
  # Enabled in the root only where systemd would find it (a build for /usr), never on this machine.
  case "$KELVARA_GUARD_UNIT_DIR" in
    /lib/systemd/system | /usr/lib/systemd/system)
      if [ -n "$root" ] && command -v systemctl >/dev/null; then
        [ -L "$root/etc/systemd/system/multi-user.target.wants/$KELVARA_GUARD_UNIT" ] ||
          fail "the guard's unit is not enabled in $root"
      fi
      ;;
  esac
}

# check_guard_bus_policy_file ROOT: the guard's bus policy, where the system bus of a machine with
# this build's prefix reads it: for /usr, a folder the machine's own system.conf includes.
check_guard_bus_policy_file() {
  local policy=$1$KELVARA_GUARD_BUS_POLICY
  [ -f "$policy" ] || fail "no bus policy $KELVARA_GUARD_BUS_POLICY"
  [ "$(stat -c %a "$policy")" = 644 ] || fail "bus policy mode $(stat -c %a "$policy")"
  case "$KELVARA_PROGRAM_PATH" in
    /usr/bin/*)
      python3 -c '
import os, sys, xml.etree.ElementTree as ET
base = "/usr/share/dbus-1"
read = {os.path.normpath(os.path.join(base, d.text.strip()))
        for d in ET.parse(os.path.join(base, "system.conf")).getroot().iter("includedir")}
sys.exit(os.path.dirname(sys.argv[1]) not in read)' "$KELVARA_GUARD_BUS_POLICY" ||
        fail "the system bus does not read $(dirname "$KELVARA_GUARD_BUS_POLICY")"
      ;;
  esac
}

# check_guard_bus_policy ROOT: the installed policy holds on a bus that reads its folder. Needs root
# (to be another user), dbus-daemon, setpriv and python3-dbusmock.
check_guard_bus_policy() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "bus policy check skipped: it needs root to act as another user"
    return 0
  fi
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/check-bus-policy.py" "$1$(dirname "$KELVARA_GUARD_BUS_POLICY")" ||
    fail "the guard's bus policy does not hold"
}

# check_installed ROOT: the files under ROOT (a DESTDIR or a scratch root).
check_installed() {
  local root=$1
  [ -x "$root$KELVARA_PROGRAM_PATH" ] || fail "no program at $KELVARA_PROGRAM_PATH"
  [ -s "$root$KELVARA_ICON" ] || fail "no icon at $KELVARA_ICON"
  [ "$(mode_of "$root$KELVARA_DATA_FOLDER")" = "1777 $(id -un)" ] ||
    fail "data folder $KELVARA_DATA_FOLDER: $(mode_of "$root$KELVARA_DATA_FOLDER"), not 1777 $(id -un)"
  local entry="$root$KELVARA_AUTOSTART_DIR/Zarvel2.desktop"
  [ -f "$entry" ] || fail "no autostart entry $KELVARA_AUTOSTART_DIR/Zarvel2.desktop"
  [ "$(stat -c %a "$entry")" = 644 ] || fail "autostart entry mode $(stat -c %a "$entry")"
  cmp -s "$entry" "$root$KELVARA_MENU_ENTRY" || fail "the autostart entry differs from the menu entry"
  grep -qxF "Exec=$(exec_argument "$KELVARA_PROGRAM_PATH")" "$entry" ||
    fail "the autostart entry does not start $KELVARA_PROGRAM_PATH: $(grep ^Exec= "$entry")"
  local verdict
  for file in "$entry" "$root$KELVARA_MENU_ENTRY"; do
    verdict=$(desktop-file-validate "$file" 2>&1) || fail "desktop-file-validate $file: $verdict"
    [ -z "$verdict" ] || fail "desktop-file-validate $file: $verdict"
  done
  ls -A "$root$KELVARA_AUTOSTART_DIR" | grep -q '^\.' && fail "temporary files left in the autostart folder"
  check_guard_unit "$root"
  check_web_unit "$root"
  check_guard_bus_policy_file "$root"
  check_store_files "$root"
}

# check_store_turns ROOT STORE_TURN: users who log on one after the other all count down the same
# store in the installed data folder. Needs root (to be the others) and setpriv.
check_store_turns() {
  local root=$1 turn=$2
  # Every user must reach the folder, as on a machine where the root is /.
  local dir=$root$KELVARA_DATA_FOLDER
  while [ "$dir" != / ] && [ -n "$dir" ]; do
    dir=$(dirname "$dir")
    chmod o+x "$dir" 2>/dev/null || true
  done
  local appdata=$root$KELVARA_COMMON_APPDATA store=$root$KELVARA_DATA_FOLDER/set.sdb
  local trace
  trace=$(mktemp)
  local expected=("120:00 119:59" "119:59 119:58" "119:58 119:57" "119:57 119:56")
  local uids=(65534 54321 65534 54321)
  for i in 0 1 2 3; do
    local uid=${uids[$i]} got left
    # A user's bare environment, keeping a sanitizer build's options.
    local run=(setpriv --reuid="$uid" --regid="$uid" --clear-groups env -i HOME=/
               ${ASAN_OPTIONS:+"ASAN_OPTIONS=$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+"UBSAN_OPTIONS=$UBSAN_OPTIONS"})
    if [ "$i" -eq 1 ] && command -v strace >/dev/null; then
      # The leak checker cannot run under strace.
      got=$(umask 022 && strace -f -qq -e trace=openat -o "$trace" "${run[@]}" ASAN_OPTIONS=detect_leaks=0 \
        "$turn" "$appdata") || fail "turn $i as uid $uid failed"
      # Linux refuses O_CREAT opens of another user's file in a sticky folder (fs.protected_regular).
      grep -E '/set\.sdb(-journal)?"' "$trace" | grep -q O_CREAT &&
        fail "another user's store or journal opened with O_CREAT: $(grep -E '/set\.sdb(-journal)?"' "$trace")"
    else
      got=$(umask 022 && "${run[@]}" "$turn" "$appdata") || fail "turn $i as uid $uid failed"
    fi
    [ "$got" = "${expected[$i]}" ] || fail "turn $i as uid $uid counted '$got', not '${expected[$i]}'"
    # Only the store and its kept journal, empty and writable by the next user: where
    # fs.protected_regular is on, as on Debian, nobody may open another user's file with O_CREAT.
    left=$(ls -A "$root$KELVARA_DATA_FOLDER" | tr '\n' ' ')
    [ "$left" = "set.sdb set.sdb-journal " ] || fail "after turn $i the data folder holds: $left"
    local journal=$root$KELVARA_DATA_FOLDER/set.sdb-journal
    [ "$(stat -c '%a %s' "$journal")" = "666 0" ] || fail "journal after turn $i: $(stat -c '%a %s' "$journal")"
  done
  rm -f "$trace"
  [ "$(stat -c '%a %u' "$store")" = "666 0" ] || fail "store: $(stat -c '%a %u' "$store"), not 666 of root, who installed it"

  # One user's write cut off half-way leaves a journal with content; the next user's start rolls
  # it back and counts on from the last whole write.
  local fifo writer journal=$root$KELVARA_DATA_FOLDER/set.sdb-journal
  fifo=$(mktemp -u)
  mkfifo -m 666 "$fifo"
  setpriv --reuid=65534 --regid=65534 --clear-groups sqlcipher "$store" <"$fifo" >/dev/null 2>&1 &
  writer=$!
  exec 9>"$fifo"
  printf "PRAGMA key='%s';\nbegin;\nupdate SetTable set Resttime='050:00';\n" "$KELVARA_STORE_PASSWORD" >&9
  for _ in $(seq 100); do
    [ -s "$journal" ] && break
    sleep 0.05
  done
  kill -KILL "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  exec 9>&-
  rm -f "$fifo"
  [ -s "$journal" ] || fail "the cut-off write left no journal"
  local got
  got=$(umask 022 && setpriv --reuid=54321 --regid=54321 --clear-groups env -i HOME=/ \
    ${ASAN_OPTIONS:+"ASAN_OPTIONS=$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    "$turn" "$appdata") || fail "the turn after a cut-off write failed"
  [ "$got" = "119:56 119:55" ] || fail "after a cut-off write the count read '$got', not '119:56 119:55'"
  [ "$(stat -c '%s' "$journal")" = 0 ] || fail "the rolled-back journal was not emptied"
  return 0
}

# check_web_unit ROOT: the phone page's daemon, its page and its unit, which the installation
# leaves off (only `kelvara web on` enables it) and which runs it as an account of its own.
check_web_unit() {
  local root=$1 unit=$1$KELVARA_GUARD_UNIT_DIR/$KELVARA_WEB_UNIT
  [ -x "$root$KELVARA_WEB_PATH" ] || fail "no phone page daemon at $KELVARA_WEB_PATH"
  for file in index.html page.js page.css; do
    [ -s "$root$KELVARA_WEB_PAGE_DIR/$file" ] || fail "no $file in $KELVARA_WEB_PAGE_DIR"
  done
  [ -f "$unit" ] || fail "no unit $KELVARA_WEB_UNIT"
  for line in DynamicUser=yes User=kelvara-web ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes \
    'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' SystemCallFilter=@system-service CapabilityBoundingSet=; do
    grep -qxF "$line" "$unit" || fail "the phone page's unit has no $line"
  done
  local exec_start
  exec_start=$(python3 -c '
import re, sys
line = next(l for l in open(sys.argv[1]) if l.startswith("ExecStart="))[len("ExecStart="):].rstrip("\n")
match = re.match(r"\"((?:[^\"\\]|\\.)*)\" ", line)
word = re.sub(r"\\(.)", r"\1", match.group(1)) if match else ""
print(word.replace("%%", "%").replace("$$", "$"))' "$unit") || fail "the phone page's unit has no ExecStart that systemd reads"
  [ "$exec_start" = "$KELVARA_WEB_PATH" ] || fail "the phone page's unit starts '$exec_start', not $KELVARA_WEB_PATH"
  [ -e "$root/etc/systemd/system/multi-user.target.wants/$KELVARA_WEB_UNIT" ] &&
    fail "the installation enabled the phone page"
  grep -qxF 'u kelvara-web - "Kelvara phone page" / /usr/sbin/nologin' "$root$KELVARA_WEB_SYSUSERS" ||
    fail "no sysusers.d entry for the phone page's account at $KELVARA_WEB_SYSUSERS"
  return 0
}

# check_web_account ROOT: the account the package made for the phone page: a system one, no shell.
check_web_account() {
  local entry
  entry=$(grep '^kelvara-web:' "$1/etc/passwd" 2>/dev/null) || fail "no account kelvara-web in the root's /etc/passwd"
  IFS=: read -r _ _ uid _ _ _ shell <<<"$entry"
  [ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] ||
    fail "the phone page's account is not a system account without a shell: $entry"
}

# check_web_certificate ROOT: the page's settings and its certificate for the machine, made by the
# postinst, the key root's alone, the certificate for anyone to read (`kelvara pair` takes its
# fingerprint as the parent).
check_web_certificate() {
  local dir=$1$KELVARA_WEB_SETTINGS_DIR
  grep -qx 'Port=8443' "$dir/web.conf" || fail "no Port=8443 in $KELVARA_WEB_SETTINGS_DIR/web.conf"
  [ "$(mode_of "$dir/web")" = "755 root" ] || fail "the certificate's folder is $(mode_of "$dir/web")"
  [ "$(mode_of "$dir/web/cert.pem")" = "644 root" ] || fail "the certificate is $(mode_of "$dir/web/cert.pem")"
  [ "$(mode_of "$dir/web/key.pem")" = "600 root" ] || fail "the key is $(mode_of "$dir/web/key.pem")"
  openssl x509 -in "$dir/web/cert.pem" -noout -subject | grep -qF "CN = $(uname -n)" ||
    fail "the certificate is not the machine's: $(openssl x509 -in "$dir/web/cert.pem" -noout -subject)"
  openssl pkey -in "$dir/web/key.pem" -noout -text | grep -q 'prime256v1' || fail "the key is no P-256 key"
}
