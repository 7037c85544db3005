#!/bin/sh
# The parent's budget for the case (kelvara.budget=MMM:SS), today's, in the store the package made;
# before the guard has ever run, so its ledger starts from this row.
set -eu
grep -q 'kelvara\.test=' /proc/cmdline || exit 0
budget=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^kelvara\.budget=\([0-9][0-9][0-9]:[0-5][0-9]\)$/\1/p')
[ -n "$budget" ] || exit 0
if [ -n "$(ls -A /var/lib/kelvara-guard)" ]; then
  echo "KT prepare: the guard has run on this disk before: its ledger is there"
  exit 1
fi
sqlcipher /var/lib/Quillmar/set.sdb "PRAGMA key='brqzt_wn';" \
  "update SetTable set Today='$(date +%F)', Settime='$budget', Resttime='$budget';" >/dev/null
echo "KT prepare: budget $budget for $(date +%F)"
