#!/bin/bash
# The parent at her own account (kelvara.exempt=USER), as root:
#   exempt.sh make   her account made exempt with her password (kelvara.password=) over the
#                    guard's bus, as `busctl` does, before anyone logs on
#   exempt.sh leave  kelvara.leave=S seconds after the guard's count is at zero, she logs off
# One line a step on the serial console: KT UPTIME exempt: WHAT
grep -q 'kelvara\.test=' /proc/cmdline || exit 0
arg() { tr ' ' '\n' </proc/cmdline | sed -n "s/^kelvara\.$1=//p"; }
user=$(arg exempt)
[ -n "$user" ] || exit 0
note() { echo "KT $(cut -d' ' -f1 /proc/uptime) exempt: $*"; }
guard() { busctl --system call org.kelvara.Guard /org/kelvara/Guard org.kelvara.Guard "$@" 2>&1; }

case $1 in
  make)
    # The guard takes its name a moment after systemd has started it.
    for _ in $(seq 100); do
      busctl --system status org.kelvara.Guard >/dev/null 2>&1 && break
      sleep 1
    done
    out=$(guard Exempt ss "$(arg password)" "$user")
    note "Exempt $user rc=$? ${out//$'\n'/ }"
    ;;
  leave)
    # Today's first answer is the guard's own count: "ubbus SECONDS ...".
    while [ "$(guard Today | awk '{print $2}')" != 0 ]; do
      sleep 1
    done
    note "the guard's count is at zero"
    sleep "$(arg leave)"
    note "$user logs off"
    out=$(loginctl terminate-user "$user" 2>&1)
    note "terminate-user rc=$? $out"
    ;;
esac
