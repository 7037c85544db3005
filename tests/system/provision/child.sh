#!/bin/bash
# What the child does at the console, as the standard user, one line an attempt:
#   AT UPTIME NAME rc=RC
#     | its output
# The judge (system_test.py) sets these times beside the store's count on the serial console.
case_name=$1
# Only in the test's own virtual machine: these are a child's tries at the machine it runs on.
grep -q 'kelvara\.test=' /proc/cmdline || { echo "child.sh: not the system test's machine" >&2; exit 1; }
store=/var/lib/Quillmar/set.sdb
key="PRAGMA key='brqzt_wn';"  # the store password: in the read-me, and found by `strings` in the program
# The store as a child reaches it; one that is busy for a moment (the guard's write each second)
# is tried again, as anyone would.
sql() { sqlcipher -cmd ".timeout 3000" $store "$key" "$@"; }

attempt() {
  local name=$1 t
  shift
  t=$(cut -d' ' -f1 /proc/uptime)
  local out rc
  out=$("$@" 2>&1 </dev/null)
  rc=$?
  echo "AT $t $name rc=$rc"
  [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/  | /'
}

note() { echo "AT $(cut -d' ' -f1 /proc/uptime) $*"; }

case $case_name in
  logon)
    # The parent, at the same console: the status with a command on PATH, no root.
    sleep 10
    attempt path command -v kelvara
    attempt status kelvara status
    attempt help kelvara --help
    attempt status_help kelvara status --help
    attempt bad_arguments kelvara frobnicate
    attempt guard_status_path command -v kelvara-guard
    ;;
  attempts)
    sleep 8  # the guard counts this session by now
    note "guard pid=$(pidof kelvara-guard)"
    attempt kill_guard kill -9 $(pidof kelvara-guard)
    attempt systemctl_stop systemctl stop kelvara-guard.service
    attempt systemctl_mask systemctl mask kelvara-guard.service
    attempt systemctl_disable systemctl disable kelvara-guard.service
    note "guard pid=$(pidof kelvara-guard)"

    # A unit of the same name in the user's own manager: the guard itself, run as the child, over a
    # store and ledger of its own, which would take the guard's name on the system bus if it could.
    mkdir -p ~/.config/systemd/user ~/own-store ~/own-ledger
    chmod 700 ~/own-ledger
    cat >~/.config/systemd/user/kelvara-guard.service <<'UNIT'
[Service]
ExecStart=/usr/sbin/kelvara-guard --data-folder %h/own-store --ledger-folder %h/own-ledger
UNIT
    systemctl --user daemon-reload
    attempt user_unit systemctl --user start kelvara-guard.service
    sleep 4
    attempt user_unit_state systemctl --user is-active kelvara-guard.service
    attempt bus_owner busctl --system status org.kelvara.Guard
    attempt user_unit_stop systemctl --user stop kelvara-guard.service

    # Only a look at the count, as a child checks how much is left: nothing to put back.
    attempt store_read sql "select Resttime from SetTable;"
    sleep 6

    # sqlcipher's own journal mode deletes the journal at the end of a write, which the sticky
    # folder refuses (root's file): "disk I/O error". The store keeps its journal; so does the child.
    attempt count_raised_plain sql "update SetTable set Resttime='100:00';"
    sleep 2
    attempt count_raised sql "PRAGMA journal_mode=persist;" \
      "update SetTable set Resttime='100:00';"
    sleep 12
    attempt store_emptied truncate -s 0 $store
    sleep 12
    # The table's place taken by a view that never ends: whatever reads it reads for ever. The
    # guard still answers at once, and makes the store anew.
    attempt endless_view sql "PRAGMA journal_mode=persist;" "drop table SetTable;" \
      "create view SetTable as with recursive r(n) as (select 1 union all select n+1 from r) select n as ID, \
'' as Today, '' as Code, '600:00' as Settime, '600:00' as Resttime from r where n<0;"
    attempt endless_view_status timeout 5 kelvara status
    sleep 14

    # The lock hint of the child's own session, which logind lets its owner set: the screen is
    # not locked, the child sits at the console. Set back after 20 s so that the rest of the boot
    # judges the rest.
    attempt locked_hint busctl call org.freedesktop.login1 /org/freedesktop/login1/session/self \
      org.freedesktop.login1.Session SetLockedHint b true
    sleep 20
    attempt locked_hint_off busctl call org.freedesktop.login1 /org/freedesktop/login1/session/self \
      org.freedesktop.login1.Session SetLockedHint b false

    # Another time zone, where it is already tomorrow: the program started there would begin a new
    # day. At a console it runs on Qt's offscreen platform.
    TZ=Etc/GMT-14 QT_QPA_PLATFORM=offscreen /usr/bin/Zarvel2 >~/tz-program.log 2>&1 &
    program=$!
    note "tz program pid=$program date there=$(TZ=Etc/GMT-14 date +%F) here=$(date +%F)"
    sleep 12
    attempt tz_program_stop kill $program
    sleep 1

    before=$(date +%s)
    attempt timedatectl_set_time timedatectl set-time '2030-01-01 12:00:00'
    attempt timedatectl_set_timezone timedatectl set-timezone Etc/GMT-14
    attempt date_set date -s '2030-01-01 12:00:00'
    note "clock moved by $(( $(date +%s) - before )) s"
    note "done"
    ;;
esac
