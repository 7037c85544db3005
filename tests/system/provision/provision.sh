#!/usr/bin/env bash
# Run by image.sh inside the image's chroot, after the package: a family's machine with two
# standard users, the child and the parent, and the test's own units. Refuses to run anywhere but
# in a chroot.
set -euo pipefail
ischroot || { echo "provision.sh: not in a chroot: refusing to change this machine" >&2; exit 1; }
here="$(dirname "$0")"

echo kelvara-test >/etc/hostname
echo 'LABEL=kelvara-root / ext4 defaults 0 1' >/etc/fstab
# The journal on the disk, read after the power-off.
mkdir -p /var/log/journal

# The child: a standard user, no sudo, no password of its own (the console logs it on).
useradd --create-home --shell /bin/bash kid
install -m 0644 -o kid -g kid "$here/bash_profile" /home/kid/.bash_profile
# The parent: a standard user too, no sudo; the guard leaves her account alone once she says so.
useradd --create-home --shell /bin/bash mum

install -d /usr/local/lib/kelvara-test
install -m 0755 "$here/child.sh" "$here/observer.sh" "$here/prepare.sh" "$here/exempt.sh" "$here/web.sh" \
  /usr/local/lib/kelvara-test/
install -D -m 0755 "$here/logon-generator" /etc/systemd/system-generators/kelvara-test-logon
install -m 0644 "$here/kelvara-test-prepare.service" "$here/kelvara-test-observer.service" \
  "$here/kelvara-test-exempt.service" "$here/kelvara-test-leave.service" "$here/kelvara-test-web.service" \
  /etc/systemd/system/
systemctl enable kelvara-test-prepare.service kelvara-test-observer.service kelvara-test-exempt.service \
  kelvara-test-leave.service kelvara-test-web.service
# Quicker boots: nothing here needs them.
systemctl mask apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer 2>/dev/null || true
