#!/usr/bin/env bash
# The system test: the release package booted on Debian 12 under qemu (system_test.py).
#   tests/system/run.sh [--deb PACKAGE] [--artifacts FOLDER] [--time-limit S] [--jobs N] [BOOT ...]
# Without --deb it builds this tree's package first (scripts/package.sh). The image cache is
# /var/cache/kelvara-system-test, or $KELVARA_SYSTEM_CACHE.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

if [ "$(id -u)" -ne 0 ]; then
  echo "The system test builds its image with debootstrap and chroot: run it as root." >&2
  exit 77
fi
args=("$@")
if [[ " $* " != *" --deb "* ]]; then
  bash "$root/scripts/package.sh" >&2
  args=(--deb "$(ls "$root"/build/release/packages/kelvara_*.deb)" "${args[@]}")
fi
[[ " $* " == *" --artifacts "* ]] || args+=(--artifacts "$root/build/system-test")
bash "$root/scripts/apt-install-missing.sh" debootstrap qemu-system-x86 qemu-utils e2fsprogs sqlcipher systemd
exec /usr/bin/python3 "$root/tests/system/system_test.py" "${args[@]}"
