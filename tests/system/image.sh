#!/usr/bin/env bash
# Builds the Debian 12 image the system test boots, in layers cached outside the clone, each keyed
# by what went into it: the base system (debootstrap), the package's dependencies, then the package
# and the test's own provisioning. Prints the image folder (kernel, initrd, disk) on its last line.
#   image.sh DEB CACHE_FOLDER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
deb="$(realpath "$1")"
cache="$2"
mirror="${KELVARA_SYSTEM_MIRROR:-http://deb.debian.org/debian}"
mkdir -p "$cache"

# What a family's Debian 12 with a console has that the guard meets: systemd as init, the system
# bus, logind, polkit, a kernel with its initrd. sqlcipher and procps are the child's tools.
base_packages=systemd,systemd-sysv,dbus,polkitd,libpam-systemd,udev,kmod,linux-image-amd64,initramfs-tools,procps,sqlcipher,psmisc

key() { sha256sum | cut -c1-16; }
log() { echo "image: $*" >&2; }

# Mounts the kernel's file systems for a chroot step, and always takes them off again.
in_chroot() {
  local root="$1"
  shift
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount -t devpts devpts "$root/dev/pts"
  mount -t sysfs sys "$root/sys"
  local rc=0
  DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 chroot "$root" "$@" || rc=$?
  umount "$root/sys" "$root/dev/pts" "$root/dev" "$root/proc"
  return $rc
}

# Layer 1: the base system.
base_key=$( { echo v1 bookworm "$mirror" "$base_packages"; } | key)
base="$cache/base-$base_key"
if [ ! -d "$base" ]; then
  log "debootstrap bookworm ($base_packages) into $base"
  rm -rf "$base.tmp"
  debootstrap --variant=minbase --include="$base_packages" bookworm "$base.tmp" "$mirror" >&2
  rm -f "$base.tmp/var/cache/apt/archives/"*.deb
  mv "$base.tmp" "$base"
fi

# Layer 2: the package's dependencies, so that a new build of the package installs offline.
depends=$(dpkg-deb -f "$deb" Depends)
# The test's own tools beside them: curl asks the phone page as a phone would.
test_tools=curl
deps_key=$( { echo v1 "$base_key" "$depends" "$test_tools"; } | key)
deps="$cache/deps-$deps_key"
if [ ! -d "$deps" ]; then
  log "dependencies into $deps: $depends; $test_tools"
  rm -rf "$deps.tmp"
  cp -a "$base" "$deps.tmp"
  echo "deb $mirror bookworm main" >"$deps.tmp/etc/apt/sources.list"
  in_chroot "$deps.tmp" apt-get update -q >&2
  in_chroot "$deps.tmp" apt-get satisfy -y -q --no-install-recommends "$depends, $test_tools" >&2
  in_chroot "$deps.tmp" apt-get clean
  mv "$deps.tmp" "$deps"
fi

# Layer 3: the package and the test's own files, as an ext4 disk made from the folder (mke2fs -d:
# no loop device, no mount).
image_key=$( { echo v1 "$deps_key"; sha256sum "$deb" | cut -d' ' -f1; cat "$here/image.sh" "$here"/provision/*; } | key)
image="$cache/image-$image_key"
if [ ! -f "$image/done" ]; then
  log "package and provisioning into $image"
  rm -rf "$image"
  mkdir -p "$image"
  root="$image/root"
  cp -a "$deps" "$root"
  cp "$deb" "$root/tmp/kelvara.deb"
  # apt installs the package as a family's parent would; its postinst runs without a running
  # systemd and must still create the store and enable the unit.
  in_chroot "$root" apt-get install -y -q /tmp/kelvara.deb 2>&1 | tee "$image/install.log" >&2
  rm -f "$root/tmp/kelvara.deb"
  # What the postinst left, for the judge: the store and the unit's link.
  {
    echo "store=$(stat -c '%s %a %U' "$root/var/lib/Quillmar/set.sdb" 2>/dev/null || echo missing)"
    echo "enabled=$(readlink "$root/etc/systemd/system/multi-user.target.wants/kelvara-guard.service" || echo no)"
  } >"$image/install.facts"
  cp -r "$here/provision" "$root/tmp/provision"
  in_chroot "$root" bash /tmp/provision/provision.sh >&2
  rm -rf "$root/tmp/provision"
  cp "$root"/boot/vmlinuz-* "$image/vmlinuz"
  cp "$root"/boot/initrd.img-* "$image/initrd.img"
  mke2fs -q -t ext4 -L kelvara-root -d "$root" "$image/disk.raw" 3G
  chmod 0444 "$image/disk.raw"  # each boot writes an overlay of its own
  rm -rf "$root"
  touch "$image/done"
  # A new package makes a new image: keep the three latest, not one for every build.
  ls -dt "$cache"/image-* | tail -n +4 | xargs -r rm -rf
fi
echo "$image"
