#!/bin/bash
# The phone page under the real systemd (kelvara.web=1), as root with the parent password
# (kelvara.password=): turned on with `kelvara web on`, a phone paired with `kelvara pair`, the API
# asked over TLS as the page asks it (the token from the printed address) and with no token, the
# service's own account and hardening read back, turned off again. One line a step on the serial
# console: KT UPTIME web: STEP WHAT
grep -q 'kelvara\.test=' /proc/cmdline || exit 0
arg() { tr ' ' '\n' </proc/cmdline | sed -n "s/^kelvara\.$1=//p"; }
[ "$(arg web)" = 1 ] || exit 0
note() { echo "KT $(cut -d' ' -f1 /proc/uptime) web: $*"; }
one_line() { tr '\n' ' ' | sed 's/ *$//'; }
unit=kelvara-web.service
state() { echo "enabled=$(systemctl is-enabled $unit 2>&1) active=$(systemctl is-active $unit 2>&1)"; }
parent() { printf '%s\n' "$(arg password)" | kelvara "$@" 2>&1; }
cert=/etc/kelvara/web/cert.pem
work=/run/kelvara-test/web
mkdir -p -m 0700 $work

# The guard takes its name a moment after systemd has started it.
for _ in $(seq 100); do
  busctl --system status org.kelvara.Guard >/dev/null 2>&1 && break
  sleep 1
done
note "before $(state)"
out=$(parent web on)
note "on rc=$? $(state) $(one_line <<<"$out")"

out=$(parent pair phone --address 127.0.0.1)
rc=$?
address=$(grep -m1 '^https://' <<<"$out")
# The token from the fragment as the page takes it; it is not shown here.
token=$(grep -o 'pair\$[0-9a-f]\{8\}\$[0-9a-f]\{64\}' <<<"${address#*#}" | head -n1)
hostport=${address#https://}
hostport=${hostport%%/*}
note "pair rc=$rc address=${address%%#*}#... token=$([ -n "$token" ] && echo yes || echo no)"

# The certificate the package made names the machine: curl checks it against that name, which
# --resolve points at the printed address.
name=$(openssl x509 -in $cert -noout -subject -nameopt multiline | sed -n 's/^ *commonName *= *//p')
ask() {
  curl -sS --max-time 30 --cacert $cert --resolve "$name:${hostport##*:}:${hostport%:*}" \
    -o $work/body -w '%{http_code}' "$@" 2>$work/error
  echo " rc=$? $(head -c 300 $work/body 2>/dev/null | one_line) $(one_line <$work/error)"
  rm -f $work/body $work/error
}
base="https://$name:${hostport##*:}"
# As the page does: the token posted once from the page's own origin (from standard input, not the
# command line), then sent in its header (from a file).
note "pair_post $(printf '{"token":"%s"}' "$token" |
  ask -H "Origin: $base" -H 'Content-Type: application/json' --data-binary @- "$base/api/pair")"
printf 'Authorization: Bearer %s\n' "$token" >$work/authorization
note "with_token $(ask -H @$work/authorization "$base/api/today")"
note "no_token $(ask "$base/api/today")"

pid=$(systemctl show -P MainPID $unit)
note "account pid=$pid $(systemctl show -p DynamicUser -p User $unit | one_line)" \
  "$(grep -E '^(Uid|Gid):' /proc/"$pid"/status | tr -s '\t' ' ' | one_line) passwd=$(getent passwd kelvara-web)"
note "process $(grep -E '^(NoNewPrivs|Seccomp|CapInh|CapPrm|CapEff|CapBnd|CapAmb):' /proc/"$pid"/status |
  tr -d '\t' | one_line)"
note "unit $(systemctl show -p NoNewPrivileges -p ProtectSystem -p ProtectHome -p PrivateTmp -p PrivateDevices \
  -p CapabilityBoundingSet -p AmbientCapabilities -p RestrictNamespaces -p MemoryDenyWriteExecute \
  -p ProtectKernelTunables -p ProtectKernelModules -p ProtectControlGroups -p ProtectClock -p LockPersonality \
  -p RestrictRealtime -p RestrictSUIDSGID -p SystemCallArchitectures -p ProtectProc -p UMask -p MemoryMax \
  -p TasksMax -p StateDirectory $unit | one_line)"
note "exposure $(systemd-analyze security --no-pager $unit 2>&1 | grep -i 'overall exposure' | one_line)"

out=$(parent web off)
note "off rc=$? $(state) $(one_line <<<"$out")"
note "after_off $(ask "$base/api/today")"
rm -rf $work
note "done"
