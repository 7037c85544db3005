#!/bin/bash
# The parent at her own account (kelvara.exempt=USER), which she makes exempt as root with her
# password (kelvara.password=), over the guard's bus as `busctl` does; kelvara.leave=S seconds after
# the guard's count is at zero, she logs off. One line a step on the serial console:
#   KT UPTIME exempt: WHAT
grep -q 'kelvara\.test=' /proc/cmdline || exit 0
arg() { tr ' ' '\n' </proc/cmdline | sed -n "s/^kelvara\.$1=//p"; }
user=$(arg exempt)
[ -n "$user" ] || exit 0
password=$(arg password)
leave=$(arg leave)
note() { echo "KT $(cut -d' ' -f1 /proc/uptime) exempt: $*"; }
guard() { busctl --system call org.kelvara.Guard /org/kelvara/Guard org.kelvara.Guard "$@" 2>&1; }

# The guard takes its name a moment after systemd has started it.
for _ in $(seq 120); do
  busctl --system status org.kelvara.Guard >/dev/null 2>&1 && break
  sleep 1
done
out=$(guard Exempt ss "$password" "$user")
note "Exempt $user rc=$? ${out//$'\n'/ }"

# Today's first answer is the guard's count: "ubbus SECONDS ...".
while true; do
  left=$(guard Today | awk '{print $2}')
  [ "$left" = 0 ] && break
  sleep 1
done
note "the guard's count is at zero"
sleep "${leave:-45}"
note "$user logs off"
out=$(loginctl terminate-user "$user" 2>&1)
note "terminate-user rc=$? $out"
