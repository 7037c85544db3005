#!/bin/bash
# Every 2 seconds (and the time the reads take), one line on the serial console: uptime, the store's count, the guard's state
# and main PID, the sessions. The store is read from a copy, so that the guard sees no reader.
grep -q 'kelvara\.test=' /proc/cmdline || exit 0
mkdir -p /run/kelvara-test
copy=/run/kelvara-test/set.sdb
while true; do
  up=$(cut -d' ' -f1 /proc/uptime)
  count='?'
  rm -f "$copy-journal"
  # With its journal, when there is one: a write cut off in the middle is rolled back, as any
  # reader would.
  if cp /var/lib/Quillmar/set.sdb "$copy" 2>/dev/null; then
    cp /var/lib/Quillmar/set.sdb-journal "$copy-journal" 2>/dev/null
    # A child's store that never ends (a view in the table's place) is not waited for long; an
    # emulated machine's key derivation alone may take seconds.
    count=$(timeout 10 sqlcipher "$copy" "PRAGMA key='brqzt_wn';" "select Resttime from SetTable;" 2>/dev/null | tail -n1)
  fi
  guard="$(systemctl show -P ActiveState kelvara-guard)/$(systemctl show -P MainPID kelvara-guard)"
  sessions=
  for id in $(loginctl list-sessions --no-legend 2>/dev/null | awk '{print $1}'); do
    sessions+="$(loginctl show-session "$id" --value -p Name -p TTY -p Active -p LockedHint | paste -sd:),"
  done
  echo "KT $up count=${count:-?} guard=$guard sessions=${sessions%,}"
  sleep 2
done
